#include "driver/demo.h"

#include "link/commands.h"

namespace kesta {

namespace {

// The console's numbers for the sections that follow the six LCD ones (the segment of a fatal
// error's address).
constexpr int kScrollWrapSection = 7;
constexpr int kEndingSection = 0xE;

}  // namespace

std::string_view section_title(int section) {
  static constexpr std::string_view kLcd[] = {"LCD1", "LCD2", "LCD3", "LCD4", "LCD5", "LCD6"};
  if (section >= 1 && section <= 6) return kLcd[section - 1];
  if (section == kScrollWrapSection) return "scroll and wrap test";
  if (section == kEndingSection) return "end";
  return "start";
}

void Demo::begin_section(int number, std::string_view end_text) {
  console.set_section(number);
  end_text_ = end_text;
}

void Demo::section_end_prompt() {
  console.bind_key(FunctionKey::kF2, [this] { ending_sequence(); });
  console.arm_key(FunctionKey::kF2);
  console.move_cursor(24, 1);
  console.print_line(end_text_);
  // Both print_line calls scroll rows 1 to 24, so an end text of one row moves from row 24 to 22,
  // while this prompt stays on row 25 and the answer is read on row 24.
  console.move_cursor(25, 35);
  console.print_line("<CR> to continue");
  if (on_section_end) on_section_end();
  answer = console.read_input_line();
  console.disarm_key(FunctionKey::kF2);
}

void Demo::ending_sequence() {
  console.set_section(kEndingSection);
  waits.pause_long_if_no_cts();
  link.send_byte(ETX);
  link.send_line("V 0");
  link.send_line("/I 2");
  waits.pause_long();
  waits.pause_long_if_no_cts();
  waits.pause_long_if_no_cts();
  link.send_line("I 1");
  link.send_line("V 97h");
  waits.pause_mid();
  link.send_byte(ETX);
  link.send_line("I 2");
  waits.pause_mid();
  link.send_line(EOT);
  link.send_line("  THE END");
  link.send_byte(ETX);
  link.send_line("C 1,1");
  waits.pause_long();
  console.clear_screen();
  console.move_cursor(12, 30);
  console.print_line(" END OF LCD DEMO ");
  if (on_section_end) on_section_end();
  link.close_link();
  console.end_program();
}

bool cts_question(Demo& demo) {
  Console& console = demo.console;
  console.clear_screen();
  console.move_cursor(1, 20);
  console.print_line("    PL790 Demo on LCD      ");
  console.move_cursor(5, 15);
  console.print_line(kCtsQuestionRow);
  console.move_cursor(5, 45);
  console.print_line("Y");
  console.move_cursor(5, 45);
  demo.answer = console.read_input_line();
  const bool cts_used = !(demo.answer == "N" || demo.answer == "n");
  demo.answer = cts_used ? "Y" : "N";
  console.move_cursor(5, 45);
  console.print_line(demo.answer);
  return cts_used;
}

void run_demo(Demo& demo, std::span<const Section> sections) {
  Console& console = demo.console;
  console.set_section(0);
  const bool cts_used = cts_question(demo);
  console.clear_screen();
  console.move_cursor(10, 30);
  console.print_line("PL790 Demo on LCD");
  demo.link.open_link(cts_used);
  int number = 0;
  for (const Section& section : sections) {
    demo.begin_section(++number, section.end_text);
    section.run(demo);
  }
  // Only a section that returned can bring the driver here.
  demo.console.fatal_error("Illegal function call");
}

}  // namespace kesta
