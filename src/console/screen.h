// The PC's 25 x 80 text screen as the program sees it.
#pragma once

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kesta {

// The screen model: cells with colour, the cursor (column 81 means the row is full), rows 1 to
// 24 as the only scrolling area. Row 25 is never scrolled and only clear() blanks it.
class Screen {
 public:
  Screen() { clear(); }

  void clear();
  // Row 1..25, column 1..81; the caller has checked the range.
  void set_cursor(int row, int column);
  void set_foreground(int colour) { foreground_ = colour; }

  // Writes a text as print_text does: the line is ended first when the text does not fit in
  // what is left of the row and the cursor is not in column 1.
  void write_text(std::string_view text);
  // Writes one character at the cursor; at column 81 the line is ended first.
  void write_char(char ch);
  void end_line();
  // Writes `ch` at `row`, `column` in the current colours without moving the cursor.
  void put_cell(int row, int column, char ch);

  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  int foreground() const { return foreground_; }
  const ScreenCells& cells() const { return cells_; }
  const Cell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  // The 80 characters of a row, for tests and for the record left after exit.
  std::string row_text(int row) const;
  // Grows with every change; lets the terminal skip drawing an unchanged screen.
  unsigned long generation() const { return generation_; }
  // Counts the scrolls of rows 1 to 24.
  unsigned long scrolls() const { return scrolls_; }

 private:
  void scroll_up();
  Cell coloured(char ch) const;

  ScreenCells cells_{};
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  unsigned long generation_ = 0;
  unsigned long scrolls_ = 0;
};

}  // namespace kesta
