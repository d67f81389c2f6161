#define NCURSES_NOMACROS
#include "platform/posix/posix_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/posix/terminfo_access.h"

namespace kesta {

namespace {

// Long enough for an escape sequence from a remote terminal, short enough not to be felt.
constexpr int kEscapeDelayMs = 25;

TerminalSize window_size(int fd) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return TerminalSize{ws.ws_row, ws.ws_col};
  }
  // Some serial consoles report nothing; the shell's idea of the size is the best left.
  const char* rows = std::getenv("LINES");
  const char* columns = std::getenv("COLUMNS");
  return TerminalSize{rows ? std::atoi(rows) : 0, columns ? std::atoi(columns) : 0};
}

bool input_hung_up() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Writes all of `bytes` to the terminal, as curses does; a terminal that has gone takes the
// rest nowhere (its hang-up is seen on input).
void write_to_terminal(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}

// Where each character of a line of narrow UTF-8 text starts, and the line's end.
std::vector<std::size_t> character_starts(std::string_view utf8) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(utf8.size());
  return starts;
}

// What a terminal row that shows one line needs to show another: `text` written from the
// line's character `column`, then `blanks` where the old line was longer.
struct RowChange {
  int column = 0;
  std::string_view text;
  int blanks = 0;
};

RowChange whole_row(std::string_view was, std::string_view now) {
  return {0, now, std::max(0, narrow_width(was) - narrow_width(now))};
}

// From the first character that differs to the last; nothing when the lines are the same.
// A display that scrolls changes most characters of a row, its status line only a number.
std::optional<RowChange> changed_part(std::string_view was, std::string_view now) {
  const std::vector<std::size_t> a = character_starts(was);
  const std::vector<std::size_t> b = character_starts(now);
  const auto character = [](std::string_view line, const std::vector<std::size_t>& starts,
                            std::size_t i) {
    return line.substr(starts[i], starts[i + 1] - starts[i]);
  };
  const std::size_t was_width = a.size() - 1;
  const std::size_t now_width = b.size() - 1;
  std::size_t first = 0;
  while (first < was_width && first < now_width &&
         character(was, a, first) == character(now, b, first)) {
    ++first;
  }
  if (first == was_width && first == now_width) return std::nullopt;
  std::size_t end = now_width;
  if (was_width == now_width) {
    while (end > first && character(was, a, end - 1) == character(now, b, end - 1)) --end;
  }
  const int blanks = static_cast<int>(was_width) - static_cast<int>(now_width);
  return RowChange{static_cast<int>(first), now.substr(b[first], b[end] - b[first]),
                   std::max(0, blanks)};
}

}  // namespace

std::variant<std::unique_ptr<PosixTerminal>, std::string> PosixTerminal::create(
    std::string_view program) {
  TerminalFacts facts;
  facts.input_is_terminal = isatty(STDIN_FILENO) == 1;
  facts.output_is_terminal = isatty(STDOUT_FILENO) == 1;
  if (const char* term = std::getenv("TERM")) facts.term = term;
  if (facts.output_is_terminal) facts.size = window_size(STDOUT_FILENO);
  if (auto problem = terminal_problem(facts, program)) return *problem;

  std::unique_ptr<PosixTerminal> terminal;
  try {
    terminal.reset(new PosixTerminal());
  } catch (const std::exception& e) {  // the signal pipe, or a second terminal
    return std::string(program) + ": " + e.what();
  }
  if (auto problem = terminal->start(program)) return *problem;
  return terminal;
}

std::optional<std::string> PosixTerminal::start(std::string_view program) {
  std::setlocale(LC_ALL, "");
  // The size as the size check took it: the terminal's own when it knows it, else LINES and
  // COLUMNS. Left over in the environment, they must hide no rows or columns.
  use_env(TRUE);
  use_tioctl(TRUE);
  // The modes the shell left, for an ending by a signal that gives ncurses no chance.
  fatal_signals::install();
  termios shell_modes{};
  const bool have_shell_modes = tcgetattr(STDOUT_FILENO, &shell_modes) == 0;
  if (terminal_type_known()) screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    return std::string(program) + ": the terminal type '" + std::getenv("TERM") +
           "' is not known; set TERM (for example xterm)";
  }
  set_term(screen_);
  stay_on_primary_screen();
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  define_other_function_keys();
  nodelay(stdscr, TRUE);
  set_escdelay(kEscapeDelayMs);
  // Without this ncurses stops an update half-way when a key is waiting, and the rest would
  // wait for the next change of the model.
  typeahead(-1);
  curs_set(0);
  // NO_COLOR (set and not empty) asks for no colour at all: curses is never told of colours,
  // so it writes no colour sequences.
  const char* no_colour = std::getenv("NO_COLOR");
  const bool colours_wanted = no_colour == nullptr || *no_colour == '\0';
  if (colours_wanted && has_colors() && start_color() == OK) {
    // Otherwise endwin() clears the last row to the terminal's own colours, erasing row 25.
    use_default_colors();
    depth_ = COLORS >= 16  ? ColourDepth::kSixteen
             : COLORS >= 8 ? ColourDepth::kEight
                           : ColourDepth::kNone;
    if (const auto lcd = lcd_colours(COLORS)) {
      panel_colours_ = colours_on(lcd->foreground, lcd->background);
    }
  }
  // Until it has once come back from endwin(), ncurses flushes its output at every cursor
  // move: a refresh of the panel went out in a dozen writes. Leaving and resuming here, before
  // anything is drawn, makes each refresh one write.
  endwin();
  refresh();
  // Written past curses, the panel needs the cursor addressed.
  addressable_ = !cursor_to(0, 0).empty();
  size_ = TerminalSize{LINES, COLS};
  if (have_shell_modes) {
    fatal_signals::set_terminal(STDOUT_FILENO, shell_modes, display_reset_sequence() + "\r\n");
  }

  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  for (int fd : {STDIN_FILENO, signals_.wake_fd()}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  }
  return std::nullopt;
}

void PosixTerminal::define_other_function_keys() {
  for (const auto& [sequence, key] : other_function_key_sequences()) {
    if (key_defined(sequence) == 0) define_key(sequence, key);
  }
}

PosixTerminal::~PosixTerminal() {
  restore();
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

void PosixTerminal::restore() {
  if (restored_ || screen_ == nullptr) return;
  restored_ = true;
  fatal_signals::clear_terminal();
  endwin();
  if (drawn_) put_cursor_below_screen(last_used_row(), size_.rows);
  delscreen(screen_);
  screen_ = nullptr;
}

int PosixTerminal::last_used_row() const {
  int last = 0;
  for (int row = kScreenRows; row >= 1 && last == 0; --row) {
    const auto& cells = (*drawn_)[row - 1];
    if (std::any_of(cells.begin(), cells.end(),
                    [](const Cell& c) { return shown_char(c.ch) != ' '; })) {
      last = row;
    }
  }
  if (panel_place_) {
    last = std::max(last, panel_place_->row - 1 + static_cast<int>(panel_drawn_.size()));
  }
  return last;
}

void PosixTerminal::draw(const ScreenCells& cells, int cursor_row, int cursor_column) {
  if (restored_) return;
  bool changed = needs_refresh_;
  const int touched_from = first_row_curses_may_touch(cells);
  if (touched_from != kNoRow) {
    draw_cells(cells);
    changed = true;
  }
  // Column 81 (a full row) shows the cursor at column 80.
  cursor_column = std::min(cursor_column, kScreenColumns);
  if (cursor_row != cursor_row_ || cursor_column != cursor_column_) {
    cursor_row_ = cursor_row;
    cursor_column_ = cursor_column;
    changed = true;
  }
  if (!changed) return;
  move(cursor_row_ - 1, cursor_column_ - 1);
  refresh();
  needs_refresh_ = false;
  if (touched_from != kNoRow && panel_place_) write_panel(touched_from);
}

// Curses does not know of the panel. On a row it changes it may clear to the end of the
// line, and below it to the end of the screen; a row that shows what another row showed it
// may bring there by scrolling, which moves whole terminal rows, the panel's too, anywhere.
int PosixTerminal::first_row_curses_may_touch(const ScreenCells& cells) const {
  if (!drawn_) return 1;
  int first = kNoRow;
  for (int row = 0; row < kScreenRows; ++row) {
    const auto& now = cells[row];
    if ((*drawn_)[row] == now) continue;
    if (std::find(drawn_->begin(), drawn_->end(), now) != drawn_->end()) return 1;
    first = std::min(first, row + 1);
  }
  return first;
}

void PosixTerminal::draw_cells(const ScreenCells& cells) {
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = cells[row][column];
      if (drawn_ && (*drawn_)[row][column] == cell) continue;
      mvaddch(row, column, static_cast<chtype>(shown_char(cell.ch)) | attributes_for(cell));
    }
  }
  drawn_ = cells;
}

unsigned PosixTerminal::attributes_for(const Cell& cell) {
  const CellStyle style = style_for(cell, depth_);
  chtype attributes = style.bold ? A_BOLD : A_NORMAL;
  if (depth_ != ColourDepth::kNone) attributes |= COLOR_PAIR(colour_pair(style));
  return attributes;
}

int PosixTerminal::colour_pair(const CellStyle& style) {
  short& pair = pairs_[style.foreground * 8 + style.background];
  if (pair == 0 && next_pair_ < COLOR_PAIRS) {
    init_pair(next_pair_, style.foreground, style.background);
    pair = next_pair_++;
  }
  // Out of pairs (a terminal with very few) the terminal's own colours are the fallback.
  return pair;
}

void PosixTerminal::show_input_cursor(bool visible) {
  if (restored_ || visible == cursor_visible_) return;
  cursor_visible_ = visible;
  curs_set(visible ? 1 : 0);
  needs_refresh_ = true;
}

std::optional<Key> PosixTerminal::read_key() {
  if (restored_) return std::nullopt;
  while (const int sig = signals_.take()) {
    if (sig == SIGWINCH) {
      follow_window_size();
      continue;
    }
    if (sig == SIGINT) return Key{KeyCode::kBreak};
    return Key{KeyCode::kTerminate, sig};
  }
  for (;;) {
    const int code = wgetch(stdscr);
    if (code == ERR) {
      if (!input_hung_up() || hung_up_) return std::nullopt;
      // The terminal has gone (its window closed): stop waking for it and end as on SIGHUP.
      hung_up_ = true;
      epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, STDIN_FILENO, nullptr);
      return Key{KeyCode::kTerminate, SIGHUP};
    }
    if (code == KEY_RESIZE) {
      redraw_all();
      continue;
    }
    if (auto key = key_for_input(code)) return key;
  }
}

void PosixTerminal::follow_window_size() {
  const TerminalSize now = window_size(STDOUT_FILENO);
  if (now.rows > 0 && now.columns > 0) resizeterm(now.rows, now.columns);
  redraw_all();
}

void PosixTerminal::redraw_all() {
  size_ = TerminalSize{LINES, COLS};
  erase();
  clearok(curscr, TRUE);
  if (drawn_) {
    const ScreenCells cells = *drawn_;
    drawn_.reset();
    draw_cells(cells);
  }
  panel_drawn_.clear();
  panel_place_.reset();
  move(cursor_row_ - 1, cursor_column_ - 1);
  refresh();
  needs_refresh_ = false;
  // On the cleared screen; it may no longer fit, or now fit elsewhere.
  if (!panel_.empty()) set_panel(std::vector<std::string>(panel_));
}

std::optional<std::string> PosixTerminal::braille_problem() {
  const char* term = std::getenv("TERM");
  return kesta::braille_problem(term ? std::optional<std::string>(term) : std::nullopt,
                                nl_langinfo(CODESET));
}

void PosixTerminal::colour_panel_rows(int rows) {
  panel_coloured_rows_ = rows;
  panel_drawn_.clear();  // drawn again in the new colours
}

bool PosixTerminal::set_panel(const std::vector<std::string>& utf8_lines) {
  if (restored_) return false;
  // Kept even when it does not fit: a larger window shows it at the next resize.
  panel_ = utf8_lines;
  int width = 0;
  for (const std::string& line : panel_) width = std::max(width, narrow_width(line));
  std::optional<PanelPlace> place;
  if (!panel_.empty() && !braille_problem() && addressable_) {
    place = place_panel(size_, static_cast<int>(panel_.size()), width);
  }
  if (place != panel_place_) erase_panel();
  if (!place) return panel_.empty();
  panel_place_ = place;
  write_panel(kNoRow);
  return true;
}

// The panel goes to the terminal past curses, in one write: through curses each change of
// it cost a compare and an update of the whole window, most of the CPU of a run. Curses
// believes those cells blank, so it never writes them itself; the cursor is put back where
// curses left it, in the attributes it left.
void PosixTerminal::write_panel(int whole_from) {
  const int rows = static_cast<int>(std::max(panel_.size(), panel_drawn_.size()));
  std::string out;
  for (int i = 0; i < rows; ++i) out += panel_row_update(i, panel_place_->row + i >= whole_from);
  panel_drawn_ = panel_;
  write_past_curses(std::move(out));
}

std::string PosixTerminal::panel_row_update(int i, bool whole) const {
  const auto line = [i](const std::vector<std::string>& lines) {
    return i < static_cast<int>(lines.size()) ? std::string_view(lines[i]) : std::string_view();
  };
  const std::string_view was = line(panel_drawn_);
  const std::string_view now = line(panel_);
  const std::optional<RowChange> change =
      whole ? std::optional<RowChange>(whole_row(was, now)) : changed_part(was, now);
  if (!change || (change->text.empty() && change->blanks == 0)) return {};
  std::string out = cursor_to(panel_place_->row - 1 + i, panel_place_->column - 1 + change->column);
  const bool coloured =
      !change->text.empty() && !panel_colours_.empty() && i < panel_coloured_rows_;
  if (coloured) out += panel_colours_;
  out += change->text;
  if (coloured) out += plain_attributes();
  out.append(static_cast<std::size_t>(change->blanks), ' ');
  return out;
}

void PosixTerminal::erase_panel() {
  if (!panel_place_) return;
  std::string out;
  for (int i = 0; i < static_cast<int>(panel_drawn_.size()); ++i) {
    out += cursor_to(panel_place_->row - 1 + i, panel_place_->column - 1);
    out.append(static_cast<std::size_t>(narrow_width(panel_drawn_[i])), ' ');
  }
  panel_drawn_.clear();
  panel_place_.reset();
  write_past_curses(std::move(out));
}

void PosixTerminal::write_past_curses(std::string out) {
  if (out.empty()) return;
  out += cursor_to(cursor_row_ - 1, cursor_column_ - 1);
  panel_bytes_ += out.size();
  write_to_terminal(out);
}

TerminalSize PosixTerminal::size() const { return size_; }

}  // namespace kesta
