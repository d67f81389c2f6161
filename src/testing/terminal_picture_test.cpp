/*
 * Checks the palette and the drawn picture by reading single pixels back from the RGB buffer.
 * pixel() works out the same offset as the canvas, from a 1-based cell and a 0-based pixel within
 * it, so each expectation can name a place on the terminal.
 */
#include "testing/terminal_picture.h"

#include <gtest/gtest.h>

#include "sim/font.h"

namespace kesta {
namespace {

PaletteRgb pixel(const TerminalPicture& t, int row, int column, int x, int y) {
  const int px = (column - 1) * kPictureCellWidth + x;
  const int py = (row - 1) * kPictureCellHeight + y;
  const unsigned char* p = &t.rgb[(static_cast<std::size_t>(py) * t.width + px) * 3];
  return {p[0], p[1], p[2]};
}

TEST(TerminalPictureTest, TheXtermPaletteByItsKnownValues) {
  EXPECT_EQ(xterm_colour(0), (PaletteRgb{0, 0, 0}));
  EXPECT_EQ(xterm_colour(15), (PaletteRgb{255, 255, 255}));
  // 15 and 16, like 231 and 232 below, lie on either side of a change from one range of the
  // palette to the next.
  EXPECT_EQ(xterm_colour(16), (PaletteRgb{0, 0, 0}));
  EXPECT_EQ(xterm_colour(21), (PaletteRgb{0, 0, 255}));
  EXPECT_EQ(xterm_colour(150), (PaletteRgb{0xaf, 0xd7, 0x87}));
  EXPECT_EQ(xterm_colour(231), (PaletteRgb{255, 255, 255}));
  EXPECT_EQ(xterm_colour(232), (PaletteRgb{8, 8, 8}));
  EXPECT_EQ(xterm_colour(235), (PaletteRgb{0x26, 0x26, 0x26}));
  EXPECT_EQ(xterm_colour(255), (PaletteRgb{0xee, 0xee, 0xee}));
}

TEST(TerminalPictureTest, ScreenCellsInTheirColoursAndThePanelWhereKestaPutsIt) {
  ScreenCells screen{};
  screen[0][0] = Cell{'A', 15, 1};  // bright white on blue
  const TerminalPicture t = terminal_picture(screen, {"⠁─", "x"}, 1, 25, 203);
  EXPECT_EQ(t.width, 203 * kPictureCellWidth);
  EXPECT_EQ(t.height, 25 * kPictureCellHeight);

  // The controller's own glyph, doubled, one pixel row down.
  const pl790::Glyph a = pl790::builtin_glyph('A');
  const PaletteRgb white{255, 255, 255}, blue{0, 0, 0xee}, black{0, 0, 0};
  for (int gy = 0; gy < pl790::kCellHeight; ++gy) {
    for (int gx = 0; gx < pl790::kCellWidth; ++gx) {
      // Samples the lower right pixel of each doubled font pixel; the first 1 in the y sum skips
      // the blank row at the top of the cell.
      EXPECT_EQ(pixel(t, 1, 1, gx * 2 + 1, 1 + gy * 2 + 1),
                pl790::glyph_pixel(a, gx, gy) ? white : blue)
          << gx << "," << gy;
    }
  }
  EXPECT_EQ(pixel(t, 2, 1, 0, 0), black);  // a blank cell in the PC's black

  // Beside the screen from column 82: dot 1 only, then a line across; the LCD's colours for
  // the first row alone.
  const PaletteRgb dots = xterm_colour(235), glass = xterm_colour(150);
  // Dot 1 covers x 1 to 4 and y 2 to 4, so this point is well inside it. The next one would be
  // inside dot 8.
  EXPECT_EQ(pixel(t, 1, 82, 2, 3), dots);
  EXPECT_EQ(pixel(t, 1, 82, 8, 15), glass);  // dot 8, not set
  EXPECT_EQ(pixel(t, 1, 83, 0, kPictureCellHeight / 2), dots);
  EXPECT_EQ(pixel(t, 1, 83, 0, 0), glass);
  // The glyph starts one pixel row down, so the corner pixel shows the paper colour whatever the
  // character is.
  EXPECT_EQ(pixel(t, 2, 82, 0, 0), black);
  EXPECT_EQ(pixel(t, 1, 81, 0, 0), black);  // the gap
}

TEST(TerminalPictureTest, APanelWithNoRoomIsNotDrawn) {
  // 90 columns of panel cannot fit in the 20 left beside the screen. Its one line counts as
  // coloured, so even these spaces would show the LCD's background if they were drawn.
  const TerminalPicture t = terminal_picture(ScreenCells{}, {std::string(30 * 3, ' ')}, 1, 25, 100);
  for (int column = 81; column <= 100; ++column) {
    EXPECT_EQ(pixel(t, 1, column, 0, 0), (PaletteRgb{0, 0, 0})) << column;
  }
}

}  // namespace
}  // namespace kesta
