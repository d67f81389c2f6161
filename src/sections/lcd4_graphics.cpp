// LCD4: a built-in bitmap of 40 rows, then four pictures from the files FARM1.PXL to
// FARM4.PXL, every picture line also printed on the PC screen. No pacing waits: the section
// never looks at cts_used.
#include "sections/lcd4_graphics.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "driver/demo.h"
#include "link/commands.h"
#include "sections/picture_file.h"

namespace kesta {

namespace {

// The built-in bitmap, one "G 5" line of five bytes per row, every row at its own place
// (rows 12 and 36 to 40 are equal, and so are rows 28 and 32). Numbered by row.
// clang-format off
constexpr std::array<std::string_view, 40> kBitmapLines{
    "G 5,000H,000H,000H,000H,000H",  // 1
    "G 5,000H,000H,000H,000H,000H",  // 2
    "G 5,000H,000H,000H,000H,000H",  // 3
    "G 5,000H,000H,000H,000H,000H",  // 4
    "G 5,000H,000H,000H,000H,000H",  // 5
    "G 5,000H,000H,000H,000H,000H",  // 6
    "G 5,000H,000H,000H,000H,000H",  // 7
    "G 5,000H,000H,000H,000H,000H",  // 8
    "G 5,000H,01FH,0FFH,0F8H,000H",  // 9
    "G 5,000H,07FH,0FFH,0FEH,000H",  // 10
    "G 5,001H,0FFH,0FFH,0FFH,080H",  // 11
    "G 5,003H,0FFH,0FFH,0FFH,0C0H",  // 12
    "G 5,007H,0FFH,0FFH,0FFH,0E0H",  // 13
    "G 5,007H,0FFH,0FFH,0FFH,0F0H",  // 14
    "G 5,00FH,0FFH,0FFH,0FFH,0F0H",  // 15
    "G 5,01FH,0FFH,0FFH,0FFH,0F8H",  // 16
    "G 5,03FH,0E7H,000H,0E7H,0FCH",  // 17
    "G 5,03FH,0C7H,000H,0E3H,0FCH",  // 18
    "G 5,07FH,0C7H,000H,0E3H,0FEH",  // 19
    "G 5,07FH,0C7H,000H,0E3H,0FEH",  // 20
    "G 5,0FFH,0C7H,0FFH,0E3H,0FFH",  // 21
    "G 5,0FFH,0C7H,0FFH,0E3H,0FFH",  // 22
    "G 5,0FFH,0CFH,0FFH,0F3H,0FFH",  // 23
    "G 5,0FFH,0DFH,0FFH,0FBH,0FFH",  // 24
    "G 5,000H,03CH,063H,01CH,000H",  // 25
    "G 5,000H,07CH,063H,01EH,000H",  // 26
    "G 5,000H,07CH,063H,01EH,000H",  // 27
    "G 5,000H,0FFH,0FFH,0FFH,000H",  // 28
    "G 5,000H,0FCH,063H,01FH,000H",  // 29
    "G 5,000H,0FCH,063H,01FH,000H",  // 30
    "G 5,000H,0FCH,063H,01FH,000H",  // 31
    "G 5,000H,0FFH,0FFH,0FFH,000H",  // 32
    "G 5,001H,0FCH,063H,01FH,080H",  // 33
    "G 5,001H,0FCH,063H,01FH,080H",  // 34
    "G 5,003H,0FCH,063H,01FH,0C0H",  // 35
    "G 5,003H,0FFH,0FFH,0FFH,0C0H",  // 36
    "G 5,003H,0FFH,0FFH,0FFH,0C0H",  // 37
    "G 5,003H,0FFH,0FFH,0FFH,0C0H",  // 38
    "G 5,003H,0FFH,0FFH,0FFH,0C0H",  // 39
    "G 5,003H,0FFH,0FFH,0FFH,0C0H",  // 40
};
// clang-format on

// Sent before each picture; the first has a blank before its last 0.
constexpr std::array<std::string_view, 4> kPictureStartLines{"G 0,0, 0", "G 0,0,10", "G 0,0,20",
                                                             "G 0,0,30"};

constexpr int kPictureRows = 64;
constexpr int kItemsPerRow = 10;

std::unique_ptr<InputFile> open_picture_file(Demo& demo, const std::string& name) {
  auto opened = demo.files.open(name);
  if (const auto* failure = std::get_if<OpenFailure>(&opened)) {
    // For a file that is missing, where it was looked for says it all.
    const std::string where = demo.files.open_failure_note(name);
    std::string note = where.empty() || failure->message != "File not found" ? failure->reason : "";
    if (!where.empty()) note += (note.empty() ? "" : "; ") + where;
    demo.console.fatal_error(failure->message, note);
  }
  return std::move(std::get<std::unique_ptr<InputFile>>(opened));
}

std::string read_picture_item(Demo& demo, PictureFile& picture) {
  std::optional<std::string> item = picture.read_item();
  if (!item) demo.console.fatal_error(picture.failure());
  return *item;
}

}  // namespace

std::string picture_file_name(int picture) { return "FARM" + std::to_string(picture) + ".PXL"; }

void lcd4_graphics(Demo& demo) {
  ControllerLink& link = demo.link;
  Waits& waits = demo.waits;

  demo.console.clear_screen();
  link.send_line(ETX);
  link.send_line("I 0");
  waits.pause_long();
  link.send_line(ETX);
  link.send_line("V 0");
  link.send_line(ETX);
  link.send_line("/I 6");
  waits.pause_long();
  link.send_line("G 0,10,6");
  for (std::string_view line : kBitmapLines) link.send_line(line);
  waits.pause_long();
  link.send_line("I 6");
  waits.pause_long();
  lcd4_pictures(demo);
  demo.console.clear_screen();
  demo.section_end_prompt();
}

void lcd4_pictures(Demo& demo) {
  for (int p = 1; p <= kPictureFiles; ++p) {
    demo.link.send_line(kPictureStartLines[p - 1]);
    const std::string name = picture_file_name(p);
    // A file far larger than a picture is still read as quickly as the disk goes: between
    // chunks the one wait looks at Ctrl+C and the signals, as every wait does.
    PictureFile picture(open_picture_file(demo, name), [&demo] {
      Runtime& runtime = demo.console.runtime();
      runtime.wait_until(runtime.now(), [&demo] {
        demo.console.check_break();
        return true;
      });
    });
    const OpenRegistration kept_open = demo.console.keep_open(picture);
    for (int r = 1; r <= kPictureRows; ++r) {
      std::string picture_line = "G 10";
      for (int i = 1; i <= kItemsPerRow; ++i) {
        picture_line += ',';
        picture_line += read_picture_item(demo, picture);
      }
      demo.link.send_line(picture_line);
      demo.console.print_line(picture_line);
    }
    picture.close();
  }
}

}  // namespace kesta
