/*
 * Reads and changes pixels of both planes, shown or not, checking or clamping coordinates before
 * the index y * kWidth + x, since x 240 in row 0 would otherwise reach row 1.
 */
#include "sim/display.h"

#include <algorithm>

namespace pl790 {

bool Display::plane_pixel(Plane p, int x, int y) const {
  return inside(x, y) && planes_[index(p)][y * kWidth + x];
}

void Display::set(Plane p, int x, int y, bool dark) {
  if (inside(x, y)) planes_[index(p)][y * kWidth + x] = dark;
}

void Display::invert(Plane p, int x, int y) {
  if (inside(x, y)) {
    bool& b = planes_[index(p)][y * kWidth + x];
    b = !b;
  }
}

void Display::fill(Plane p, int x0, int y0, int x1, int y1, bool dark) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, kWidth - 1);
  y1 = std::min(y1, kHeight - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) planes_[index(p)][y * kWidth + x] = dark;
  }
}

void Display::clear(Plane p) { planes_[index(p)].fill(false); }

// Works from the top down so that each source row is read before it is overwritten. With rows 8 to
// 63 moved by 8, rows 56 to 63 end up clear.
void Display::scroll_up(Plane p, int x0, int y0, int x1, int y1, int rows) {
  Bits& b = planes_[index(p)];
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int from = y + rows;
      const bool v = from <= y1 && inside(x, from) && b[from * kWidth + x];
      if (inside(x, y)) b[y * kWidth + x] = v;
    }
  }
}

}  // namespace pl790
