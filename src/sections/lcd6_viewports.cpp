// LCD6: each viewport of the range is selected and its command text shown on the LCD, the PC
// shows its number in one table row, and after a pause the slash form of the command and
// "I 1" follow.
#include "sections/lcd6_viewports.h"

#include <cstdio>
#include <optional>
#include <string>

#include "driver/demo.h"
#include "link/commands.h"
#include "text/number_forms.h"
#include "text/viewport_numbers.h"

namespace kesta {

namespace {

// The quarter of 0 to 255 a viewport lies in. Numbers of 256 or more pass none of the four
// comparisons; they show 3, the top class, just as negative numbers show the bottom one, so
// that the class column never depends on which row happened to come before.
int class_of(float n) {
  int viewport_class = 3;
  if (n < 192) viewport_class = 2;
  if (n < 128) viewport_class = 1;
  if (n < 64) viewport_class = 0;
  return viewport_class;
}

// One value of the range: the answer at `row`, column 33, replaces the default unless empty.
void read_range_value(Demo& demo, int row, float& value) {
  Console& console = demo.console;
  console.move_cursor(row, 33);
  demo.answer = console.read_input_line();
  if (!demo.answer.empty()) value = numeric_value(demo.answer);
  console.move_cursor(row, 33);
  console.print_line(three_column_field(value));
}

void viewport_row(Demo& demo, float n) {
  Console& console = demo.console;
  ControllerLink& link = demo.link;
  const int viewport_class = class_of(n);
  const std::string viewport_text = "V" + number_text(n);

  link.send_byte(ETX);
  link.send_line(viewport_text);
  link.send_byte(EOT);
  link.send_text(viewport_text);
  console.move_cursor(15, 20);
  console.print_text(viewport_text);
  console.move_cursor(15, 30);
  const std::optional<std::string> hex = hex_text(n);
  // Beyond 32 bits there is no hexadecimal text to show: the PC's HEX$ stopped the program.
  if (!hex) console.fatal_error("Overflow");
  console.print_line(*hex + "h");
  console.move_cursor(15, 35);
  console.print_line(three_column_field(n));
  console.move_cursor(15, 42);
  console.print_line(number_item(static_cast<float>(viewport_class)));
  demo.waits.pause_mid();
  link.send_byte(ETX);
  link.send_line("/" + viewport_text);
  link.send_line("I 1");
}

std::string whole_number_text(float n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(n));
  return buf;
}

// `limit` is the end value as the walk begins.
void viewport_walk(Demo& demo, float start_value, float limit) {
  for (float n = start_value; !(n > limit);) {
    viewport_row(demo, n);
    const float next = n + 1;
    // From 2^24 on a single-precision number may no longer grow by 1, and the walk would
    // repeat the same row for ever: it ends there instead, and says why.
    if (next == n) {
      const std::string number = whole_number_text(n);
      demo.console.move_cursor(17, 20);
      demo.console.print_line("Walk ends: " + number + " + 1 gives " + number + " again");
      return;
    }
    n = next;
  }
}

}  // namespace

void viewport_pause(Demo& demo) {
  Console& console = demo.console;
  console.move_cursor(12, 20);
  console.print_line("<CR> to continue");
  demo.answer = console.read_input_line();
  console.move_cursor(12, 20);
  console.print_line("                ");
}

void lcd6_viewports(Demo& demo) {
  Console& console = demo.console;
  float start_value = 0;
  float end_value = 255;

  console.clear_screen();
  console.move_cursor(5, 20);
  console.print_line("SAMPLE VIEWPORTS ");
  console.move_cursor(8, 20);
  console.print_line(kStartValueRow);
  console.move_cursor(9, 20);
  console.print_line(kEndValueRow);
  console.move_cursor(8, 33);
  console.print_line(three_column_field(start_value));
  console.move_cursor(9, 33);
  console.print_line(three_column_field(end_value));
  console.move_cursor(11, 20);
  console.print_line("<F1> to pause  <F2> to End ");
  read_range_value(demo, 8, start_value);
  read_range_value(demo, 9, end_value);
  console.bind_key(FunctionKey::kF1, [&demo] { viewport_pause(demo); });
  console.bind_key(FunctionKey::kF2, [] { throw LeaveSection{}; });
  console.arm_key(FunctionKey::kF1);
  console.arm_key(FunctionKey::kF2);
  // F2 leaves from any step boundary until the prompt has bound it to the ending, the
  // boundaries of the heading, of the walk's end and of the prompt's first step included.
  try {
    console.move_cursor(14, 20);
    console.print_line("Viewport  Hex  Dec  Class");
    viewport_walk(demo, start_value, end_value);
    console.disarm_key(FunctionKey::kF1);
    demo.section_end_prompt();
  } catch (const LeaveSection&) {
    console.disarm_key(FunctionKey::kF1);
  }
}

}  // namespace kesta
