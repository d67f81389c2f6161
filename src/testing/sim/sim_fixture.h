// For tests: a controller with a well-behaved host in front of it, and helpers that look at
// the display cell by cell.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "sim/controller.h"
#include "sim/font.h"
#include "testing/sim/test_host.h"

namespace pl790 {

// True when the text plane's cell at `row`, `column` shows exactly `g`.
inline bool text_cell_shows(const Controller& c, int row, int column, const Glyph& g) {
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      const bool dark =
          c.display().plane_pixel(Plane::kText, column * kCellWidth + x, row * kCellHeight + y);
      if (dark != glyph_pixel(g, x, y)) return false;
    }
  }
  return true;
}
inline bool text_cell_shows(const Controller& c, int row, int column, char code) {
  return text_cell_shows(c, row, column, builtin_glyph(code));
}

class SimFixture : public ::testing::Test {
 protected:
  // Each helper lets the controller finish its work before it returns.
  void send(std::string_view bytes) {
    host_.send(bytes);
    host_.finish();
  }
  void command(std::string_view line) {
    host_.send("\x03");
    host_.line(line);
    host_.finish();
  }
  void text(std::string_view t) {
    host_.send("\x04");
    host_.send(t);
    host_.finish();
  }
  std::string ask(int n) {
    host_.send("\x03");
    host_.line("? " + std::to_string(n) + " ");
    return host_.read_item();
  }

  bool px(int x, int y) const { return c_.display().pixel(x, y); }
  // True when the text cell shows exactly `g`.
  bool cell_shows(int row, int column, const Glyph& g) const {
    return text_cell_shows(c_, row, column, g);
  }
  bool cell_shows(int row, int column, char code) const {
    return cell_shows(row, column, builtin_glyph(code));
  }

  Controller c_;
  TestHost host_{c_};
};

}  // namespace pl790
