// The demonstration's shared state and the driver's operations that sections call.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"
#include "driver/waits.h"
#include "link/controller_link.h"
#include "platform/file_system.h"

namespace kesta {

// The CTS question as it stands on row 5; the answer is typed between the brackets.
inline constexpr char kCtsQuestionRow[] = "Is the PL790 CTS used?       [ ]";

// Thrown by F2 during the viewport walk: leaves that section for the scroll and wrap test.
struct LeaveSection {};

inline constexpr int kRegisterCount = 20;

// The two register tables of a run, indexed by register number: each reply as read, and its
// display form (the second and third characters as two groups of four binary digits).
struct RegisterTables {
  std::array<std::string, kRegisterCount> register_reply;
  std::array<std::string, kRegisterCount> register_bits;
};

class Demo {
 public:
  Demo(Console& the_console, ControllerLink& the_link, Waits& the_waits, FileSystem& the_files)
      : console(the_console), link(the_link), waits(the_waits), files(the_files) {}

  Console& console;
  ControllerLink& link;
  Waits& waits;
  FileSystem& files;
  // The text of the last input line: every input of the program is read into it.
  std::string answer;
  RegisterTables registers;

  // The closing step of LCD1 to LCD6, with the end text of the section under way.
  void section_end_prompt();
  // F2's action at the prompts and in the scroll and wrap test; never returns.
  [[noreturn]] void ending_sequence();

  // Set by the driver as each section begins.
  void begin_section(int number, std::string_view end_text);
  // Called at every end-of-section prompt and before the end (the simulated LCD's snapshot).
  std::function<void()> on_section_end;

 private:
  std::string end_text_;
};

// One section as the driver runs it: the section itself and the end text its prompt shows.
struct Section {
  void (*run)(Demo&);
  std::string_view end_text;
};

// The name of the part of the program that the console's section number stands for, as an
// operator calls it: "start" (the CTS question), "LCD1" to "LCD6", "scroll and wrap test",
// "end" (the ending sequence and after it).
std::string_view section_title(int section);

// Asks whether CTS is used: true unless the operator answers N (or n).
bool cts_question(Demo& demo);
// The whole program over `sections`, in their order; the last one never returns (the scroll
// and wrap test), so the program ends only by unwinding with ProgramEnd.
[[noreturn]] void run_demo(Demo& demo, std::span<const Section> sections);

}  // namespace kesta
