// LCD5: between SO and SI, the character list and seven pattern rows that the controller
// shows in its special font; then "DONE". The PC screen stays blank.
#include "sections/lcd5_special_fonts.h"

#include <string_view>

#include "driver/demo.h"
#include "link/commands.h"

namespace kesta {

namespace {

// Each row repeats a group of eight characters four times and its first seven once more.
constexpr std::string_view kRowA = "@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@";
constexpr std::string_view kRowB = "@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@";
constexpr std::string_view kRowC = "@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@";
constexpr std::string_view kRowD = "FF@@@FFFFF@@@FFFFF@@@FFFFF@@@FFFFF@@@FF";

}  // namespace

void lcd5_special_fonts(Demo& demo) {
  ControllerLink& link = demo.link;
  Waits& waits = demo.waits;

  demo.console.clear_screen();
  // Still in command mode from LCD4: no ETX of its own.
  link.send_line("I 4");
  waits.pause_long();
  link.send_byte(EOT);
  link.send_byte(SO);
  link.send_line(" @ A B C D E F G H I J K L M N O P");
  waits.pause_short();
  // One unbroken run of 273 characters; without CTS it is broken only in time.
  link.send_text(kRowA);
  waits.pause_short_if_no_cts();
  link.send_text(kRowB);
  waits.pause_short_if_no_cts();
  link.send_text(kRowC);
  waits.pause_short_if_no_cts();
  link.send_text(kRowD);
  waits.pause_short_if_no_cts();
  link.send_text(kRowA);
  waits.pause_short_if_no_cts();
  link.send_text(kRowB);
  waits.pause_short_if_no_cts();
  link.send_line(kRowC);
  waits.pause_short_if_no_cts();
  link.send_byte(SI);
  link.send_byte(ETX);
  waits.pause_long();
  link.send_line("I 2");
  waits.pause_long();
  waits.pause_long_if_no_cts();
  link.send_line("C 2,13");
  link.send_byte(EOT);
  link.send_line("DONE");
  waits.pause_long();
  link.send_byte(ETX);
  link.send_line("I 1");
  waits.pause_long();
  waits.pause_long_if_no_cts();
  demo.section_end_prompt();
}

}  // namespace kesta
