// The operator's real terminal, through ncursesw.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/posix/signals.h"
#include "platform/posix/terminal_mapping.h"
#include "platform/terminal.h"

struct screen;  // ncurses' SCREEN

namespace kesta {

// Draws the 25 x 80 model at the top left of the terminal and reads the keyboard in raw mode
// (Ctrl+C arrives as a key, not as a signal). Leaves the terminal on its normal screen, so the
// program's last screen is still there after exit. Catches SIGINT, SIGTERM and SIGHUP and
// hands them out as keys. Beside the model it can show a side panel of UTF-8 text.
class PosixTerminal final : public Terminal {
 public:
  // Checks standard input and output, TERM and the size before touching the screen; on
  // failure returns one line for stderr, e.g. "kesta: the terminal is 70 x 20; ...".
  static std::variant<std::unique_ptr<PosixTerminal>, std::string> create(
      std::string_view program = "kesta");
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // Writes only when the cells, the cursor or the panel changed since the last draw.
  void draw(const ScreenCells& cells, int cursor_row, int cursor_column) override;
  void show_input_cursor(bool visible) override;
  std::optional<Key> read_key() override;
  // Readable on a key or a signal.
  int input_fd() const override { return epoll_fd_; }
  TerminalSize size() const override;
  bool interactive() const override { return true; }

  // Puts the terminal back as it was (keeping the last screen); once, and from the destructor
  // if not before. Afterwards the caller may write to stderr; draw() and read_key() do nothing.
  void restore();

  // A block of narrow UTF-8 text (the simulated LCD) right of column 80 from column 82 if the
  // terminal is wide enough, else below row 25 if it is tall enough; false, and nothing
  // drawn, when there is room for neither (or the locale is not UTF-8); a later resize that
  // makes room shows it. An empty block removes the panel. Shown at once; only changed lines
  // are written, and of them only the characters that changed.
  bool set_panel(const std::vector<std::string>& utf8_lines);
  // Bytes written so far for the panel, so that its redraws can be paced by what they cost.
  std::uint64_t panel_bytes_written() const { return panel_bytes_; }
  // Whether the panel stands on the screen now (a resize may have moved it or taken it off).
  bool panel_shown() const { return panel_place_.has_value(); }
  // Why the panel's braille characters cannot be drawn here (the locale, the Linux console),
  // as the end of a sentence; nullopt when they can.
  static std::optional<std::string> braille_problem();
  // The first `rows` lines of the panel are drawn in the LCD's colours, where the terminal has
  // colours and NO_COLOR is not set.
  void colour_panel_rows(int rows);

 private:
  PosixTerminal() = default;
  std::optional<std::string> start(std::string_view program);
  static constexpr int kNoRow = std::numeric_limits<int>::max();
  // The first terminal row (1-based) whose panel part curses may overwrite or move when it
  // draws `cells` over what it drew, or kNoRow when they are the same.
  int first_row_curses_may_touch(const ScreenCells& cells) const;
  void draw_cells(const ScreenCells& cells);
  // Writes what changed of the panel's lines, and the whole of those on terminal rows from
  // `whole_from` (1-based) on, and erases what it leaves.
  void write_panel(int whole_from);
  std::string panel_row_update(int i, bool whole) const;
  void erase_panel();
  // Writes `out`, if anything, then puts the cursor back where curses left it.
  void write_past_curses(std::string out);
  void define_other_function_keys();
  // The window has changed size: tell ncurses and draw everything again.
  void follow_window_size();
  void redraw_all();
  int colour_pair(const CellStyle& style);
  unsigned attributes_for(const Cell& cell);
  int last_used_row() const;

  SignalWatch signals_;
  screen* screen_ = nullptr;
  int epoll_fd_ = -1;
  bool restored_ = false;
  bool hung_up_ = false;
  TerminalSize size_;
  ColourDepth depth_ = ColourDepth::kNone;
  // curses pair number by curses foreground * 16 + background; 0 = not made yet.
  std::vector<short> pairs_ = std::vector<short>(std::size_t{16} * 8, 0);
  short next_pair_ = 1;

  std::optional<ScreenCells> drawn_;  // what the terminal shows, to skip unchanged draws
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool cursor_visible_ = false;
  bool needs_refresh_ = true;

  std::vector<std::string> panel_;        // as last set, shown or not
  std::vector<std::string> panel_drawn_;  // as on the terminal
  std::optional<PanelPlace> panel_place_;
  int panel_coloured_rows_ = 0;
  std::string panel_colours_;  // the LCD colours' sequence; empty = none
  bool addressable_ = false;   // the terminal has cursor addressing
  std::uint64_t panel_bytes_ = 0;
};

}  // namespace kesta
