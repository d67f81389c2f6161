// For tests and measurements: the demonstration's traffic, section by section, as its host
// sends it (lines, texts, single bytes and the timed waits between them).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sim/test_host.h"

namespace pl790::demo {

inline const std::string kEtx = "\x03", kEot = "\x04";

inline void lcd1(TestHost& h) {
  // ETX makes the following "I 0" a command whichever mode the controller is in. The line end
  // after it only gives an empty command line, which is not counted as malformed.
  h.line(kEtx);
  h.line("I 0");
  h.pause_long();
  h.line(kEtx);
  h.line("I 3");
  h.pause_long();
  h.line(kEtx);
  h.line("/W 3,6,37,6");
  h.pause_short_if_no_cts();
  h.line("B 10,60,230,5");
  h.pause_short_if_no_cts();
  h.line("B 15,55,225,20");
  h.pause_short_if_no_cts();
  h.line("/I 2");
  h.pause_long();
  h.line("B 20,50,220,25");
  h.pause_short_if_no_cts();
  h.line("I 2");
  h.pause_mid();
  h.line("/B 25,48,215,27");
  h.pause_short_if_no_cts();
  h.line(kEot);
  h.line("This is a Label for the Display  ");
  h.pause_long();
  h.line("This is a new Label for Display   ");
  h.pause_long();
  h.line("This is a new Label for Display   ");
  h.line(kEtx);
  h.pause_short_if_no_cts();
  // Ten bars in the box just filled, whose left edge is x 25. The first bar starts at 25 + 5 = 30,
  // and so does the J of the month line, in column 3 + 2 = 5 of six pixels each; both repeat every
  // 18 pixels. The value 3 clears plot rows 27 to 29.
  h.line("H 10,3,8,15,19,16,18,15,12,7,5");
  if (!h.cts_used()) h.pause_mid();
  h.line(kEot);
  h.line("  J  F  M  A  M  J  J  A  S  O net");
  h.line("  J  F  M  A  M  J  J  A  S  O net");
}

inline void lcd2(TestHost& h) {
  static const char* kFont[16] = {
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
  h.line(kEtx);
  h.line("I 0");
  h.pause_long();
  // The reset went back to text mode, so this line is displayed without an EOT; the cells after it
  // need ETX again.
  h.line("     Loading Large Character Font");
  h.line(kEtx);
  for (int group = 0; group < 4; ++group) {
    for (int i = 0; i < 4; ++i) h.line(kFont[group * 4 + i]);
    h.pause_short_if_no_cts();
  }
  h.line("L");
  if (!h.cts_used()) h.pause_mid();
  h.line(kEot);
  if (!h.cts_used()) h.pause_mid();
  h.line("ABC");
  h.pause_short_if_no_cts();
  for (int pass = 0; pass < 3; ++pass) {
    for (const char* c : {"@", "A", "B", "C"}) {
      h.send(c);
      h.pause_short();
    }
  }
  h.line("");
  h.send(kEtx);
  h.line("/L");
  h.line("C 7,0");
  // EOT goes without a line end, which would be taken as text and move the cursor off row 7 before
  // the words arrive.
  h.send(kEot);
  h.line("NORMAL AGAIN");
}

// Returns the replies of the two readings, 40 items.
inline std::vector<std::string> lcd3(TestHost& h) {
  std::vector<std::string> replies;
  const auto read_register_table = [&] {
    for (int n = 0; n < 20; ++n) {
      h.line("? " + std::to_string(n) + " ");
      replies.push_back(h.read_item());
    }
  };
  h.line(kEtx);
  h.line("I 0");
  h.pause_long();
  // 54 characters on lines of 39 take rows 0 and 1, and the line end leads to row 2, so register 2
  // answers "002" in the first reading.
  h.line("Mode Register Contents will display on computer screen");
  h.line(kEtx);
  read_register_table();
  h.pause_mid();
  h.line("M 1,0BFh");
  h.pause_long();
  read_register_table();
  return replies;
}

// Picture rows as a picture file gives them: ten items of four characters, 54 per line.
inline std::string picture_line(int picture, int row) {
  std::string line = "G 10";
  for (int i = 0; i < 10; ++i) {
    char item[8];
    // Picture 1, row 0 starts with 37 and 66, written ",025H" and ",042H". The mask keeps values
    // to two digits, so an item is five characters and fits the buffer with its terminator.
    std::snprintf(item, sizeof item, ",0%02XH", (picture * 37 + row * 11 + i * 29) & 0xFF);
    line += item;
  }
  return line;
}

inline void lcd4(TestHost& h) {
  static const char* kBitmap[40] = {
      "G 5,000H,000H,000H,000H,000H", "G 5,000H,000H,000H,000H,000H",
      "G 5,000H,000H,000H,000H,000H", "G 5,000H,000H,000H,000H,000H",
      "G 5,000H,000H,000H,000H,000H", "G 5,000H,000H,000H,000H,000H",
      "G 5,000H,000H,000H,000H,000H", "G 5,000H,000H,000H,000H,000H",
      "G 5,000H,01FH,0FFH,0F8H,000H", "G 5,000H,07FH,0FFH,0FEH,000H",
      "G 5,001H,0FFH,0FFH,0FFH,080H", "G 5,003H,0FFH,0FFH,0FFH,0C0H",
      "G 5,007H,0FFH,0FFH,0FFH,0E0H", "G 5,007H,0FFH,0FFH,0FFH,0F0H",
      "G 5,00FH,0FFH,0FFH,0FFH,0F0H", "G 5,01FH,0FFH,0FFH,0FFH,0F8H",
      "G 5,03FH,0E7H,000H,0E7H,0FCH", "G 5,03FH,0C7H,000H,0E3H,0FCH",
      "G 5,07FH,0C7H,000H,0E3H,0FEH", "G 5,07FH,0C7H,000H,0E3H,0FEH",
      "G 5,0FFH,0C7H,0FFH,0E3H,0FFH", "G 5,0FFH,0C7H,0FFH,0E3H,0FFH",
      "G 5,0FFH,0CFH,0FFH,0F3H,0FFH", "G 5,0FFH,0DFH,0FFH,0FBH,0FFH",
      "G 5,000H,03CH,063H,01CH,000H", "G 5,000H,07CH,063H,01EH,000H",
      "G 5,000H,07CH,063H,01EH,000H", "G 5,000H,0FFH,0FFH,0FFH,000H",
      "G 5,000H,0FCH,063H,01FH,000H", "G 5,000H,0FCH,063H,01FH,000H",
      "G 5,000H,0FCH,063H,01FH,000H", "G 5,000H,0FFH,0FFH,0FFH,000H",
      "G 5,001H,0FCH,063H,01FH,080H", "G 5,001H,0FCH,063H,01FH,080H",
      "G 5,003H,0FCH,063H,01FH,0C0H", "G 5,003H,0FFH,0FFH,0FFH,0C0H",
      "G 5,003H,0FFH,0FFH,0FFH,0C0H", "G 5,003H,0FFH,0FFH,0FFH,0C0H",
      "G 5,003H,0FFH,0FFH,0FFH,0C0H", "G 5,003H,0FFH,0FFH,0FFH,0C0H",
  };
  static const char* kStarts[4] = {"G 0,0, 0", "G 0,0,10", "G 0,0,20", "G 0,0,30"};
  h.line(kEtx);
  h.line("I 0");
  h.pause_long();
  h.line(kEtx);
  h.line("V 0");
  h.line(kEtx);
  // Hides the graphics plane while the 40 rows are written from row 10, x 36 on; "I 6" then shows
  // the finished picture at once.
  h.line("/I 6");
  h.pause_long();
  h.line("G 0,10,6");
  for (const char* row : kBitmap) h.line(row);
  h.pause_long();
  h.line("I 6");
  h.pause_long();
  // Pictures are 80 pixels wide but start 60 apart, at x 0, 60, 120 and 180, so each later one
  // covers the last 20 pixels of the one before, and the fourth is cut at the right edge.
  for (int p = 0; p < 4; ++p) {
    h.line(kStarts[p]);
    for (int row = 0; row < 64; ++row) h.line(picture_line(p + 1, row));
  }
}

inline void lcd5(TestHost& h) {
  const std::string a = "@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@";
  const std::string b = "@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@";
  const std::string c = "@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@";
  const std::string d = "FF@@@FFFFF@@@FFFFF@@@FFFFF@@@FFFFF@@@FF";
  // No ETX comes first, because lcd4 leaves command mode on. In text mode this line would be shown
  // instead of carried out.
  h.line("I 4");
  h.pause_long();
  h.send(kEot);
  h.send("\x0E");
  h.line(" @ A B C D E F G H I J K L M N O P");
  h.pause_short();
  // Each string is 39 characters, a whole line at the reset length, so the next one starts a new
  // row without a line end.
  for (const std::string* row : {&a, &b, &c, &d, &a, &b}) {
    h.send(*row);
    h.pause_short_if_no_cts();
  }
  h.line(c);
  h.pause_short_if_no_cts();
  h.send("\x0F");
  h.send(kEtx);
  h.pause_long();
  h.line("I 2");
  h.pause_long();
  if (!h.cts_used()) h.pause_long();
  h.line("C 2,13");
  h.send(kEot);
  h.line("DONE");
  h.pause_long();
  h.send(kEtx);
  h.line("I 1");
  h.pause_long();
  if (!h.cts_used()) h.pause_long();
}

inline void lcd6(TestHost& h, int start = 0, int end = 255) {
  for (int n = start; n <= end; ++n) {
    // 5 gives "V 5" but -3 gives "V-3", which the controller counts as malformed, as it does "V
    // 256"; the default range stays within what it accepts.
    const std::string text = n < 0 ? "V" + std::to_string(n) : "V " + std::to_string(n);
    h.send(kEtx);
    h.line(text);
    h.send(kEot);
    h.send(text);
    h.pause_mid();
    h.send(kEtx);
    h.line("/" + text);
    h.line("I 1");
  }
}

inline void scroll_wrap(TestHost& h, int passes) {
  bool scrolling = true;
  h.line(kEtx);
  h.line("I 0");
  h.pause_long();
  h.line(kEtx);
  h.line("M 0,07h");
  h.send(kEot);
  std::string pass;
  for (int code = 32; code <= 160; ++code) pass += static_cast<char>(code);
  int pass_count = 0;
  for (int i = 0; i < passes; ++i) {
    ++pass_count;
    h.send(pass);
    if (!h.cts_used()) {
      h.pause_short();
      // Only a run without CTS switches: with 7 passes it changes to wrapping after the fifth and
      // sends two more, while a run with CTS scrolls throughout.
      if (pass_count == 5) {
        pass_count = 0;
        scrolling = !scrolling;
        h.line(kEtx);
        h.line(scrolling ? "M 0,07h" : "M 0,06h");
        h.send(kEot);
      }
    }
  }
}

inline void ending(TestHost& h) {
  if (!h.cts_used()) h.pause_long();
  h.send(kEtx);
  h.line("V 0");
  h.line("/I 2");
  h.pause_long();
  if (!h.cts_used()) {
    h.pause_long();
    h.pause_long();
  }
  h.line("I 1");
  h.line("V 97h");
  h.pause_mid();
  h.send(kEtx);
  h.line("I 2");
  h.pause_mid();
  // The line end after EOT counts as text and moves the cursor from row 2 to row 3 in the window
  // that V 97h set, so the T lands at row 3, column 32.
  h.line(kEot);
  h.line("  THE END");
  h.send(kEtx);
  // Counted from the window's corner: row 2 + 1, column 30 + 1.
  h.line("C 1,1");
  h.pause_long();
}

}  // namespace pl790::demo
