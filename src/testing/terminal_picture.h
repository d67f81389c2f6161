// A picture of the terminal as `kesta --simulate` draws it in a window with room for the
// panel: the 80 x 25 screen model with the simulated display's panel placed beside it, each
// character drawn with the controller's own 6 x 8 font (braille as its dots, the frame as
// lines), in the colours kesta asks of a 256-colour terminal. For the README.
#pragma once

#include <string>
#include <vector>

#include "platform/terminal.h"

namespace kesta {

inline constexpr int kPictureCellWidth = 12;   // the font's 6 x 8, doubled,
inline constexpr int kPictureCellHeight = 18;  // with a pixel row above and below

struct TerminalPicture {
  int columns = 0;  // of the terminal, in cells
  int rows = 0;
  int width = 0;  // in pixels
  int height = 0;
  std::vector<unsigned char> rgb;  // three bytes a pixel, row by row from the top
};

// The terminal of `rows` x `columns` cells: `screen` at the top left, `panel` (UTF-8 lines)
// where kesta places it, its first `coloured_rows` lines in the LCD's colours.
TerminalPicture terminal_picture(const ScreenCells& screen, const std::vector<std::string>& panel,
                                 int coloured_rows, int rows, int columns);

// The RGB of a colour of the xterm 256-colour palette.
struct PaletteRgb {
  unsigned char r, g, b;
  friend bool operator==(const PaletteRgb&, const PaletteRgb&) = default;
};
PaletteRgb xterm_colour(int index);

}  // namespace kesta
