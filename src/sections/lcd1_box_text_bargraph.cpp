// LCD1: boxes, two labels and a bar graph with its month line. The screen still shows the
// title the driver left; nothing more is printed until the prompt.
#include "sections/lcd1_box_text_bargraph.h"

#include <string>

#include "driver/demo.h"
#include "link/commands.h"

namespace kesta {

void lcd1_box_text_bargraph(Demo& demo) {
  ControllerLink& link = demo.link;
  Waits& waits = demo.waits;
  const std::string new_label = "This is a new Label for Display";
  // The same label written over 34 blanks from the first position on.
  std::string padded_new_label(34, ' ');
  padded_new_label.replace(0, new_label.size(), new_label);
  const std::string month_line = "  J  F  M  A  M  J  J  A  S  O net";

  link.send_line(ETX);
  link.send_line("I 0");
  waits.pause_long();
  link.send_line(ETX);
  link.send_line("I 3");
  waits.pause_long();
  link.send_line(ETX);
  link.send_line("/W 3,6,37,6");
  waits.pause_short_if_no_cts();
  link.send_line("B 10,60,230,5");
  waits.pause_short_if_no_cts();
  link.send_line("B 15,55,225,20");
  waits.pause_short_if_no_cts();
  link.send_line("/I 2");
  waits.pause_long();
  link.send_line("B 20,50,220,25");
  waits.pause_short_if_no_cts();
  link.send_line("I 2");
  waits.pause_mid();
  link.send_line("/B 25,48,215,27");
  waits.pause_short_if_no_cts();
  link.send_line(EOT);
  link.send_line("This is a Label for the Display  ");
  waits.pause_long();
  link.send_field_line(new_label, 34);
  waits.pause_long();
  link.send_line(padded_new_label);
  link.send_line(ETX);
  waits.pause_short_if_no_cts();
  link.send_line("H 10,3,8,15,19,16,18,15,12,7,5");
  waits.pause_mid_if_no_cts();
  link.send_line(EOT);
  link.send_line(month_line);
  link.send_field_line(month_line, 34);
  demo.section_end_prompt();
}

}  // namespace kesta
