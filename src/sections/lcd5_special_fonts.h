// LCD5: the controller's special font.
#pragma once

namespace kesta {

class Demo;

void lcd5_special_fonts(Demo& demo);

}  // namespace kesta
