/*
 * Turns plot corners, bar values and row bytes into graphics plane pixels, leaving the clipping at
 * the screen edges to Display.
 */
#include "sim/graphics.h"

#include <algorithm>

namespace pl790 {

Rect plot_rect(int x1, int y1, int x2, int y2) {
  // The larger plot y is the higher row on the screen: 60 and 5 give top 3 and bottom 58.
  const int top = kHeight - 1 - std::max(y1, y2);
  const int bottom = kHeight - 1 - std::min(y1, y2);
  return Rect{std::min(x1, x2), top, std::max(x1, x2), bottom};
}

void draw_box(Display& d, const Rect& r) {
  d.fill(Plane::kGraphics, r.x0, r.y0, r.x1, r.y0, true);
  d.fill(Plane::kGraphics, r.x0, r.y1, r.x1, r.y1, true);
  d.fill(Plane::kGraphics, r.x0, r.y0, r.x0, r.y1, true);
  d.fill(Plane::kGraphics, r.x1, r.y0, r.x1, r.y1, true);
}

void fill_box(Display& d, const Rect& r) { d.fill(Plane::kGraphics, r.x0, r.y0, r.x1, r.y1, true); }

void draw_bars(Display& d, const Rect& frame, std::span<const int> heights) {
  const int frame_height = frame.y1 - frame.y0 + 1;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const int left = frame.x0 + kBarInset + kBarPitch * static_cast<int>(i);
    // A bar that starts beyond the frame gets right < left and draws nothing: in a frame from 0 to
    // 20 the second starts at 23.
    const int right = std::min(left + kBarWidth - 1, frame.x1);
    const int h = std::min(heights[i], frame_height);
    for (int y = frame.y1; y > frame.y1 - h; --y) {
      for (int x = left; x <= right; ++x) d.invert(Plane::kGraphics, x, y);
    }
  }
}

void draw_row(Display& d, int x, int y, std::span<const int> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      const bool dark = (bytes[i] >> (7 - bit)) & 1;
      d.set(Plane::kGraphics, x + 8 * static_cast<int>(i) + bit, y, dark);
    }
  }
}

}  // namespace pl790
