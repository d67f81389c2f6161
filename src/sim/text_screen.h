// The text side of the controller: a cursor on the 40 x 8 grid of 6 x 8 cells, a text
// window that the cursor keeps to, normal and large (2 x 2 cell) characters, and scrolling or
// wrapping when text runs past the window's last row.
#pragma once

#include <array>

#include "sim/display.h"
#include "sim/font.h"

namespace pl790 {

inline constexpr int kColumns = kWidth / kCellWidth;  // 40
inline constexpr int kRows = kHeight / kCellHeight;   // 8

// Inclusive cell coordinates.
struct Window {
  int left = 0, top = 0, right = kColumns - 1, bottom = kRows - 1;
  friend bool operator==(const Window&, const Window&) = default;
};

// Viewport n as a text window. The top two bits choose the class: 0 is the full window, and
// classes 1, 2 and 3 tile the 40 x 8 grid with windows of 20 x 4, 10 x 2 and 5 x 1 cells;
// the low six bits, taken modulo the number of tiles, choose the tile in reading order.
Window viewport_window(int n, int line_length);

struct TextStyle {
  bool large = false;
  bool special = false;  // SO .. SI
  bool scrolling = true;
};

class TextScreen {
 public:
  explicit TextScreen(Display& display) : display_(&display) {}
  // A copy draws where its original draws until it is told otherwise.
  void draw_on(Display& display) { display_ = &display; }

  // Power-on state: empty text plane, the full window `line_length` columns wide, cursor home.
  void reset(int line_length);
  // The window of `line_length` columns from the left, all rows.
  static Window full_window(int line_length);

  // Draws one display character (32..160) at the cursor and moves on. Returns the number of
  // text rows a scroll moved (0 when none), which is what the drawing costs the controller.
  int put_char(int code, const TextStyle& style);
  // Carriage return: the start of the next line. At the last row the new line is deferred to
  // the next character, so that a full last row stays on view until more text comes.
  void carriage_return(const TextStyle& style);

  void set_window(const Window& w);  // also homes the cursor
  // Row and column inside the window, clipped to it.
  void move_cursor(int row, int column);
  void clear();  // text plane only; homes the cursor

  void load_large_cell(int n, const Glyph& g) { large_cells_[n] = g; }
  void clear_large_cells() { large_cells_ = {}; }

  const Window& window() const { return window_; }
  // Absolute cell of the cursor, clipped to the window while a new line is pending.
  int row() const { return row_; }
  int column() const;
  bool line_pending() const { return pending_; }

 private:
  // Starts the next line of height h; returns the text rows a scroll moved.
  int next_line(int h, bool scrolling);
  void draw_cell(int row, int column, const Glyph& g, int scale, int part_x, int part_y);

  Display* display_;
  Window window_;
  int row_ = 0, column_ = 0;
  bool pending_ = false;
  std::array<Glyph, 16> large_cells_{};
};

}  // namespace pl790
