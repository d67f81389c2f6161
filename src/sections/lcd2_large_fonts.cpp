// LCD2: loads sixteen large-font characters, shows "ABC" and the characters "@" to "C" in
// large text, then writes "NORMAL AGAIN" in the normal font. The PC screen stays blank.
#include "sections/lcd2_large_fonts.h"

#include <array>
#include <string_view>

#include "driver/demo.h"
#include "link/commands.h"

namespace kesta {

namespace {

// The large font's characters 0 to 15, each line exactly as the controller takes it: the
// plain zeros and the "3h" of line 8 are part of it.
constexpr std::array<std::string_view, 16> kFontLines{
    "F 0,0,0,0,0,0,0,0,0",
    "F 1,0,0,0,0,0,0,0,0",
    "F 2,0,0,0,0,0,0,0,0",
    "F 3,0,0,0,0,0,0,0,0",
    "F 4,3Fh,3Fh,3Fh,3Ch,3Ch,3Ch,3Ch,3Fh",
    "F 5,38h,3Eh,3Fh,0Fh,07h,07h,06h,3Ch",
    "F 6,3Fh,3Ch,3Ch,3Ch,3Ch,3Fh,3Fh,3Fh",
    "F 7,3Ch,06h,07h,07h,0Fh,3Fh,3Eh,38h",
    "F 8,0Fh,0Fh,0Fh,03h,03h,03h,3h,3h",
    "F 9,3Ch,3Ch,3Ch,30h,30h,30h,30h,30h",
    "F 10,03h,03h,03h,03h,03h,0Fh,0Fh,0Fh",
    "F 11,30h,30h,30h,30h,30h,3Ch,3Ch,3Ch",
    "F 12,07h,1Fh,3Fh,3Eh,3Ch,3Ch,3Ch,3Ch",
    "F 13,38h,3Eh,3Fh,07h,03h,0,0,0",
    "F 14,3Ch,3Ch,3Ch,3Ch,3Eh,3Fh,1Fh,07h",
    "F 15,3Fh,3Fh,0Fh,0Fh,0Fh,3Fh,3Fh,3Bh",
};

}  // namespace

void lcd2_large_fonts(Demo& demo) {
  ControllerLink& link = demo.link;
  Waits& waits = demo.waits;

  demo.console.clear_screen();
  link.send_line(ETX);
  link.send_line("I 0");
  waits.pause_long();
  link.send_line("     Loading Large Character Font");
  link.send_line(ETX);
  // Four font lines at a time, with a breather for a controller without flow control.
  for (int group = 0; group < 4; ++group) {
    for (int i = 0; i < 4; ++i) link.send_line(kFontLines[group * 4 + i]);
    waits.pause_short_if_no_cts();
  }
  link.send_line("L");
  waits.pause_mid_if_no_cts();
  link.send_line(EOT);
  waits.pause_mid_if_no_cts();
  link.send_line("ABC");
  waits.pause_short_if_no_cts();
  // The characters are spaced in time whatever the handshake, so that each can be seen.
  for (int pass = 1; pass <= 3; ++pass) {
    link.send_text("@");
    waits.pause_short();
    link.send_text("A");
    waits.pause_short();
    link.send_text("B");
    waits.pause_short();
    link.send_text("C");
    waits.pause_short();
  }
  link.send_line("");
  link.send_byte(ETX);
  link.send_line("/L");
  link.send_line("C 7,0");
  link.send_byte(EOT);
  link.send_line("NORMAL AGAIN");
  demo.section_end_prompt();
}

}  // namespace kesta
