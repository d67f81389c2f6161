/*
 * Keeps a cursor inside a window of cells and paints glyphs into the display's text plane. row_
 * and column_ are absolute cells, while move_cursor counts from the window's corner. A line break
 * that finds no room below is only noted in pending_; the next put_char carries it out through
 * next_line, which scrolls or wraps before the glyph is drawn. Setting a window, moving the cursor
 * or clearing drops a noted break.
 */
#include "sim/text_screen.h"

#include <algorithm>

namespace pl790 {

void TextScreen::reset(int line_length) {
  display_->clear(Plane::kText);
  set_window(full_window(line_length));
}

Window TextScreen::full_window(int line_length) {
  return Window{0, 0, std::clamp(line_length, 1, kColumns) - 1, kRows - 1};
}

Window viewport_window(int n, int line_length) {
  const int cls = (n >> 6) & 3;
  if (cls == 0) return TextScreen::full_window(line_length);
  // For n = 0x97 the class is 2 and the low bits are 23, so across is 4, the tile is 23 % 16 = 7,
  // and the window starts at column 3 * 10 = 30, row 1 * 2 = 2.
  const int across = 1 << cls;
  const int width = kColumns / across, height = kRows / across;
  const int tile = (n & 63) % (across * across);
  const int left = (tile % across) * width, top = (tile / across) * height;
  return Window{left, top, left + width - 1, top + height - 1};
}

// After a character in the last column, column_ stands one past the window until the break is
// carried out.
int TextScreen::column() const { return std::min(column_, window_.right); }

void TextScreen::set_window(const Window& w) {
  window_ = w;
  row_ = w.top;
  column_ = w.left;
  pending_ = false;
}

void TextScreen::move_cursor(int row, int column) {
  row_ = std::min(window_.top + row, window_.bottom);
  column_ = std::min(window_.left + column, window_.right);
  pending_ = false;
}

void TextScreen::clear() {
  display_->clear(Plane::kText);
  set_window(window_);
}

int TextScreen::next_line(int h, bool scrolling) {
  pending_ = false;
  column_ = window_.left;
  row_ += h;
  // With the window's bottom at 7, a large line after one at row 6 makes row_ 8 and the overflow
  // 2: two rows scroll away and row_ returns to 6.
  const int overflow = row_ + h - 1 - window_.bottom;
  if (overflow <= 0) return 0;
  if (!scrolling) {
    row_ = window_.top;
    return 0;
  }
  // A window lower than the line overflows by more than its own height, hence the cap here and the
  // one on row_ below.
  const int rows = std::min(overflow, window_.bottom - window_.top + 1);
  display_->scroll_up(Plane::kText, window_.left * kCellWidth, window_.top * kCellHeight,
                      (window_.right + 1) * kCellWidth - 1, (window_.bottom + 1) * kCellHeight - 1,
                      rows * kCellHeight);
  row_ = std::max(window_.top, row_ - overflow);
  return window_.bottom - window_.top + 1;
}

void TextScreen::carriage_return(const TextStyle& style) {
  if (pending_) return;
  const int h = style.large ? 2 : 1;
  if (row_ + 2 * h - 1 > window_.bottom) {
    pending_ = true;
    return;
  }
  row_ += h;
  column_ = window_.left;
}

int TextScreen::put_char(int code, const TextStyle& style) {
  const int size = style.large ? 2 : 1;
  int scrolled = 0;
  if (pending_ || column_ + size - 1 > window_.right) scrolled = next_line(size, style.scrolling);
  const bool special = style.special && has_special_glyph(code);
  if (size == 1) {
    draw_cell(row_, column_, special ? special_glyph(code) : builtin_glyph(code), 1, 0, 0);
  } else {
    // The codes '@' to 'C' have four loaded cells each, 16 in all: 'A' takes 4 to 7.
    const bool loaded = !special && code >= '@' && code <= 'C';
    const Glyph scaled = special ? special_glyph(code) : builtin_glyph(code);
    for (int part = 0; part < 4; ++part) {
      const int dy = part / 2, dx = part % 2;
      if (loaded) {
        draw_cell(row_ + dy, column_ + dx, large_cells_[(code - '@') * 4 + part], 1, 0, 0);
      } else {
        draw_cell(row_ + dy, column_ + dx, scaled, 2, dx, dy);
      }
    }
  }
  column_ += size;
  if (column_ > window_.right) pending_ = true;
  return scrolled;
}

// Draws the (part_x, part_y) quarter of `g` magnified `scale` times into one cell, which
// it covers completely; cells outside the window are left alone.
void TextScreen::draw_cell(int row, int column, const Glyph& g, int scale, int part_x, int part_y) {
  if (row < window_.top || row > window_.bottom || column < window_.left ||
      column > window_.right) {
    return;
  }
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      // At scale 2 the right-hand quarter shows glyph columns 3 to 5, each twice: x = 0 gives (6 +
      // 0) / 2 = 3.
      const bool dark =
          glyph_pixel(g, (part_x * kCellWidth + x) / scale, (part_y * kCellHeight + y) / scale);
      display_->set(Plane::kText, column * kCellWidth + x, row * kCellHeight + y, dark);
    }
  }
}

}  // namespace pl790
