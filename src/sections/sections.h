// The demonstration sections, in the order the driver runs them.
#pragma once

namespace kesta {

class Demo;

void lcd1_box_text_bargraph(Demo& demo);

}  // namespace kesta
