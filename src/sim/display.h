// The LCD as the controller drives it: a text plane and a graphics plane of 240 x 64 pixels
// each, shown together (a pixel is dark when it is dark in a plane that is shown).
#pragma once

#include <array>
#include <cstdint>

namespace pl790 {

inline constexpr int kWidth = 240, kHeight = 64;

enum class Plane { kText, kGraphics };

class Display {
 public:
  // What the LCD shows at (x, y), x from the left, y from the top; false outside.
  // Inline: the pictures for people read every pixel ten times a second.
  bool pixel(int x, int y) const {
    if (!on_ || !inside(x, y)) return false;
    const int i = y * kWidth + x;
    return (shown_[0] && planes_[0][i]) || (shown_[1] && planes_[1][i]);
  }
  // The row y as the LCD shows it, one entry per pixel from the left: what pixel() says for
  // each x, for the pictures that read a whole row at once.
  void shown_row(int y, std::array<bool, kWidth>& out) const {
    out.fill(false);
    if (!on_ || y < 0 || y >= kHeight) return;
    const std::size_t start = std::size_t{kWidth} * static_cast<std::size_t>(y);
    for (std::size_t p = 0; p < 2; ++p) {
      if (!shown_[p]) continue;
      for (std::size_t x = 0; x < std::size_t{kWidth}; ++x) out[x] |= planes_[p][start + x];
    }
  }
  // One plane's memory, shown or not.
  bool plane_pixel(Plane p, int x, int y) const;

  // Drawing clips silently at the edges.
  void set(Plane p, int x, int y, bool dark);
  void invert(Plane p, int x, int y);
  void fill(Plane p, int x0, int y0, int x1, int y1, bool dark);  // inclusive corners
  void clear(Plane p);
  // Moves the pixels of the rectangle up by `rows` pixel rows; the rows left below are cleared.
  void scroll_up(Plane p, int x0, int y0, int x1, int y1, int rows);

  void set_on(bool on) { on_ = on; }
  void set_shown(Plane p, bool shown) { shown_[index(p)] = shown; }
  bool on() const { return on_; }
  bool shown(Plane p) const { return shown_[index(p)]; }

 private:
  using Bits = std::array<bool, std::size_t{kWidth} * kHeight>;
  static int index(Plane p) { return p == Plane::kText ? 0 : 1; }
  static bool inside(int x, int y) { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }

  std::array<Bits, 2> planes_{};
  std::array<bool, 2> shown_{true, true};
  bool on_ = true;
};

}  // namespace pl790
