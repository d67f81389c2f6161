// LCD2: the large character font, loaded and shown.
#pragma once

namespace kesta {

class Demo;

void lcd2_large_fonts(Demo& demo);

}  // namespace kesta
