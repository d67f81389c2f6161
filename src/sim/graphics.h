// The graphics commands' drawing on the graphics plane: boxes, the bar graph and rows of
// bytes. Boxes and bars take plot coordinates (y counted up from the bottom row, as on a
// chart); rows of bytes go top to bottom like the text.
#pragma once

#include <cstdint>
#include <span>

#include "sim/display.h"

namespace pl790 {

// Inclusive screen coordinates, y down.
struct Rect {
  int x0 = 0, y0 = 0, x1 = kWidth - 1, y1 = kHeight - 1;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The rectangle between two corners given in plot coordinates, in either order.
Rect plot_rect(int x1, int y1, int x2, int y2);

void draw_box(Display& d, const Rect& r);
void fill_box(Display& d, const Rect& r);

// Bars stand on the bottom edge of `frame` and grow up by their value in pixels, clipped to
// the frame. Bar i is 6 pixels wide, its left edge at frame.x0 + 5 + 18 i: three text cells
// apart, so that a label line with a letter in every third cell names them. Bars invert the
// pixels they cover, so they show on a filled box as well as on an empty area.
inline constexpr int kBarInset = 5, kBarWidth = 6, kBarPitch = 18;
void draw_bars(Display& d, const Rect& frame, std::span<const int> heights);

// One row of bytes, the top bit of each byte leftmost, from (x, y) to the right.
void draw_row(Display& d, int x, int y, std::span<const int> bytes);

}  // namespace pl790
