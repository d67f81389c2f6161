/*
 * Rasterises a terminal's cells into one flat RGB buffer. terminal_picture() makes a Canvas that
 * starts out black, paints the screen cells from the top left, then the panel, and moves the
 * finished picture out. Each character passes through Canvas::character, which wipes the cell with
 * its paper colour and then draws braille dots, frame lines or a font glyph. All drawing ends in
 * dot(), which does no range check, so cell and pixel positions must already lie inside the
 * picture.
 */
#include "testing/terminal_picture.h"

#include <array>

#include "platform/posix/terminal_mapping.h"
#include "sim/font.h"

namespace kesta {

namespace {

// What a terminal shows for the terminal's own colours: light grey on black.
constexpr int kDefaultForeground = 7;
constexpr int kDefaultBackground = 0;

// The code points of a UTF-8 line.
std::vector<char32_t> code_points(const std::string& utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone settles the length, so the line is taken to be valid UTF-8.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: for three bytes it is 0x0F. So '─', the
    // bytes E2 94 80, starts as 2, becomes 0x94 and then 0x2500.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    // A sequence cut short by the end of the string stops here; i then moves past the end and the
    // outer loop finishes too.
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += length;
  }
  return out;
}

class Canvas {
 public:
  Canvas(int columns, int rows) {
    picture_.columns = columns;
    picture_.rows = rows;
    picture_.width = columns * kPictureCellWidth;
    picture_.height = rows * kPictureCellHeight;
    // The cast comes first so that the byte count is worked out in size_t, not in int.
    picture_.rgb.resize(static_cast<std::size_t>(picture_.width) * picture_.height * 3);
    for (int r = 1; r <= rows; ++r) {
      // Cells that nothing draws on later keep this background, such as the gap between the screen
      // and the panel.
      for (int c = 1; c <= columns; ++c) fill(r, c, xterm_colour(kDefaultBackground));
    }
  }

  void fill(int row, int column, PaletteRgb colour) {
    for (int y = 0; y < kPictureCellHeight; ++y) {
      for (int x = 0; x < kPictureCellWidth; ++x) dot(row, column, x, y, colour);
    }
  }
  // Pixel (x, y) of cell (row, column), both 1-based.
  void dot(int row, int column, int x, int y, PaletteRgb colour) {
    // Cells count from 1 and pixels from 0: pixel (1, 4) of row 2, column 3 is px 2 * 12 + 1 = 25
    // and py 18 + 4 = 22.
    const int px = (column - 1) * kPictureCellWidth + x;
    const int py = (row - 1) * kPictureCellHeight + y;
    unsigned char* out = &picture_.rgb[(static_cast<std::size_t>(py) * picture_.width + px) * 3];
    out[0] = colour.r;
    out[1] = colour.g;
    out[2] = colour.b;
  }

  // One character: the font's glyph doubled, braille as dots, the frame's lines.
  void character(int row, int column, char32_t c, PaletteRgb ink, PaletteRgb paper) {
    // The drawing below sets ink pixels only, so the paper must go down first; it also removes
    // whatever the cell held before.
    fill(row, column, paper);
    if (c >= 0x2800 && c <= 0x28FF) {
      braille(row, column, c - 0x2800, ink);
    } else if (!frame_line(row, column, c, ink)) {
      // Reached only when frame_line() has drawn nothing. A character outside printable ASCII
      // shows as '?'.
      glyph(row, column, c >= 32 && c <= 126 ? static_cast<int>(c) : '?', ink);
    }
  }

  // Leaves the canvas without its pixels, so this must be the last call on it.
  TerminalPicture take() { return std::move(picture_); }

 private:
  // Dots 1-2-3-7 down the left column, 4-5-6-8 down the right.
  void braille(int row, int column, char32_t dots, PaletteRgb ink) {
    // Indexed by bit number, each entry a dot's column and row in the cell. Bits 6 and 7 are the
    // bottom row, which is why {0, 3} and {1, 3} come last rather than in column order.
    static constexpr std::array<std::pair<int, int>, 8> kDots = {
        {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {0, 3}, {1, 3}}};
    for (int bit = 0; bit < 8; ++bit) {
      if ((dots >> bit & 1) == 0) continue;
      const auto [dx, dy] = kDots[bit];
      for (int y = 0; y < 3; ++y) {
        // A dot is 4 x 3 pixels on a pitch of 6 x 4, which leaves gaps between neighbours. Bit 0
        // covers x 1 to 4 and y 2 to 4; bit 7 covers x 7 to 10 and y 14 to 16, still inside the 12
        // x 18 cell.
        for (int x = 0; x < 4; ++x) dot(row, column, dx * 6 + 1 + x, dy * 4 + 2 + y, ink);
      }
    }
  }

  // The frame's light lines and corners, drawn through the cell's middle; false for any other
  // character.
  bool frame_line(int row, int column, char32_t c, PaletteRgb ink) {
    // Each flag stands for an arm from the cell's middle to that edge. '┌' has right and down, so
    // it gets x 6 to 11 at y 9 and y 9 to 17 at x 6.
    const bool left = c == U'─' || c == U'┐' || c == U'┘';
    const bool right = c == U'─' || c == U'┌' || c == U'└';
    const bool up = c == U'│' || c == U'└' || c == U'┘';
    const bool down = c == U'│' || c == U'┌' || c == U'┐';
    if (!left && !right && !up && !down) return false;
    const int mx = kPictureCellWidth / 2, my = kPictureCellHeight / 2;
    // The arms run to the outermost pixels so that lines join up across neighbouring cells. With
    // neither arm set the loop still draws the middle pixel, which lies on the other line anyway.
    for (int x = left ? 0 : mx; x <= (right ? kPictureCellWidth - 1 : mx); ++x) {
      dot(row, column, x, my, ink);
    }
    for (int y = up ? 0 : my; y <= (down ? kPictureCellHeight - 1 : my); ++y) {
      dot(row, column, mx, y, ink);
    }
    return true;
  }

  void glyph(int row, int column, int code, PaletteRgb ink) {
    const pl790::Glyph g = pl790::builtin_glyph(code);
    for (int gy = 0; gy < pl790::kCellHeight; ++gy) {
      for (int gx = 0; gx < pl790::kCellWidth; ++gx) {
        if (!pl790::glyph_pixel(g, gx, gy)) continue;
        // One font pixel becomes a 2 x 2 block: k % 2 steps across and k / 2 steps down. The added
        // 1 keeps the cell's top pixel row free.
        for (int k = 0; k < 4; ++k) dot(row, column, gx * 2 + k % 2, 1 + gy * 2 + k / 2, ink);
      }
    }
  }

  TerminalPicture picture_;
};

}  // namespace

// Picks one of three ranges: the fixed table below 16, the colour cube from 16 to 231, and the
// grey ramp from 232. The index is expected to be at most 255; a negative one counts as 0.
PaletteRgb xterm_colour(int index) {
  static constexpr std::array<PaletteRgb, 16> kSystem = {{
      {0x00, 0x00, 0x00},
      {0xcd, 0x00, 0x00},
      {0x00, 0xcd, 0x00},
      {0xcd, 0xcd, 0x00},
      {0x00, 0x00, 0xee},
      {0xcd, 0x00, 0xcd},
      {0x00, 0xcd, 0xcd},
      {0xe5, 0xe5, 0xe5},
      {0x7f, 0x7f, 0x7f},
      {0xff, 0x00, 0x00},
      {0x00, 0xff, 0x00},
      {0xff, 0xff, 0x00},
      {0x5c, 0x5c, 0xff},
      {0xff, 0x00, 0xff},
      {0x00, 0xff, 0xff},
      {0xff, 0xff, 0xff},
  }};
  if (index < 16) return kSystem[static_cast<std::size_t>(index < 0 ? 0 : index)];
  if (index < 232) {
    // The 6 x 6 x 6 cube: levels 0, 95, 135, 175, 215, 255.
    const auto level = [](int v) { return static_cast<unsigned char>(v == 0 ? 0 : 55 + v * 40); };
    // The offset into the cube is a three-digit number in base 6, red first. For 150 it is 134,
    // with digits 3, 4 and 2, which gives 175, 215, 135.
    const int i = index - 16;
    return {level(i / 36), level(i / 6 % 6), level(i % 6)};
  }
  // Steps of 10 starting at 8: 235 gives 38 and 255 gives 238.
  const auto grey = static_cast<unsigned char>(8 + (index - 232) * 10);
  return {grey, grey, grey};
}

namespace {

void draw_screen(Canvas& canvas, const ScreenCells& screen, int rows, int columns) {
  // Both limits apply: a terminal smaller than the screen model crops it, and a larger one keeps
  // the canvas background beyond it.
  for (int r = 1; r <= kScreenRows && r <= rows; ++r) {
    for (int c = 1; c <= kScreenColumns && c <= columns; ++c) {
      const Cell& cell = screen[r - 1][c - 1];
      const CellStyle style = style_for(cell, ColourDepth::kSixteen);
      // Unprintable codes become blanks here, before character() could turn them into '?'.
      const char ch = cell.ch >= 32 && cell.ch <= 126 ? cell.ch : ' ';
      canvas.character(r, c, static_cast<unsigned char>(ch), xterm_colour(style.foreground),
                       xterm_colour(style.background));
    }
  }
}

// The panel where the program places it in a terminal of this size; its first
// `coloured_rows` in the LCD's colours, the rest (the status line) in the terminal's own.
void draw_panel(Canvas& canvas, const std::vector<std::string>& panel, int coloured_rows,
                int rows, int columns) {
  // The panel is as wide as its widest line, and placement depends on that width.
  int width = 0;
  for (const std::string& line : panel) width = std::max(width, narrow_width(line));
  const auto place = place_panel({rows, columns}, static_cast<int>(panel.size()), width);
  // With no place for the panel the picture holds the screen alone.
  if (!place) return;
  const PanelColours lcd = *lcd_colours(256);
  for (int i = 0; i < static_cast<int>(panel.size()); ++i) {
    const bool coloured = i < coloured_rows;
    const PaletteRgb ink = xterm_colour(coloured ? lcd.foreground : kDefaultForeground);
    const PaletteRgb paper = xterm_colour(coloured ? lcd.background : kDefaultBackground);
    int column = place->column;
    for (char32_t c : code_points(panel[static_cast<std::size_t>(i)])) {
      // Each code point takes one cell. Those past the right edge are dropped, so a long line
      // never runs on into the next pixel row.
      if (column <= columns) canvas.character(place->row + i, column, c, ink, paper);
      ++column;
    }
  }
}

}  // namespace

TerminalPicture terminal_picture(const ScreenCells& screen, const std::vector<std::string>& panel,
                                 int coloured_rows, int rows, int columns) {
  Canvas canvas(columns, rows);
  draw_screen(canvas, screen, rows, columns);
  draw_panel(canvas, panel, coloured_rows, rows, columns);
  return canvas.take();
}

}  // namespace kesta
