/*
 * Writes text into the cell grid and moves the cursor. Text passes from write_text through
 * write_char to put_cell, and a full row keeps the cursor at column 81 until more text or end_line
 * moves it on. Changes to cells or cursor raise generation_, so a new method that changes them
 * must do so too.
 */
#include "console/screen.h"

namespace kesta {

namespace {
constexpr int kScrollBottom = 24;
}

Cell Screen::coloured(char ch) const {
  return Cell{ch, static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
}

void Screen::clear() {
  for (auto& row : cells_) row.fill(coloured(' '));
  row_ = 1;
  column_ = 1;
  ++generation_;
}

void Screen::set_cursor(int row, int column) {
  row_ = row;
  column_ = column;
  ++generation_;
}

void Screen::write_text(std::string_view text) {
  const int room = kScreenColumns + 1 - column_;
  if (static_cast<int>(text.size()) > room && column_ != 1) end_line();
  for (char ch : text) write_char(ch);
}

void Screen::write_char(char ch) {
  if (column_ > kScreenColumns) end_line();
  put_cell(row_, column_, ch);
  ++column_;
}

void Screen::put_cell(int row, int column, char ch) {
  cells_[row - 1][column - 1] = coloured(ch);
  ++generation_;
}

void Screen::end_line() {
  // Also true on row 25: rows 1 to 24 scroll and the cursor goes to row 24.
  if (row_ >= kScrollBottom) {
    scroll_up();
    row_ = kScrollBottom;
  } else {
    ++row_;
  }
  column_ = 1;
  ++generation_;
}

void Screen::scroll_up() {
  for (int r = 0; r + 1 < kScrollBottom; ++r) cells_[r] = cells_[r + 1];
  cells_[kScrollBottom - 1].fill(coloured(' '));
  ++scrolls_;
}

std::string Screen::row_text(int row) const {
  std::string s;
  for (const Cell& c : cells_[row - 1]) s += c.ch;
  return s;
}

}  // namespace kesta
