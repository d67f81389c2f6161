// LCD1: boxes, text and a bar graph.
#pragma once

namespace kesta {

class Demo;

void lcd1_box_text_bargraph(Demo& demo);

}  // namespace kesta
