// Runs a program on a pseudo-terminal and reads its screen through libvterm, as an operator
// at an xterm would see it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace kesta {

// Terminal properties libvterm reports by callback.
struct PtyScreenFlags {
  bool cursor_visible = true;
  bool alternate_screen = false;
};

// How a child ended: exited with `code`, or killed by `signal`.
struct ExitStatus {
  int code = -1;
  int signal = 0;
  bool exited() const { return signal == 0; }
};

// What libvterm holds for one cell.
struct CellView {
  std::string text;  // UTF-8, " " for an empty cell
  bool bold = false;
  bool reverse = false;
  int foreground = -1;  // palette index, -1 for the terminal's default colour
  int background = -1;
  // Bright as a PC shows it: bold, or one of the bright palette colours 8..15.
  bool bright() const { return bold || (foreground >= 8 && foreground <= 15); }
};

// Starts `argv` under forkpty() and keeps the child's output flowing into a libvterm screen
// with the alternate screen enabled, so a program that switches to it and back is seen doing
// so. Nothing here sleeps for a fixed time: waits pump output until their condition holds or
// their time-out (which only bounds a failure) runs out. The child is killed with the session.
class PtySession {
 public:
  using Timeout = std::chrono::milliseconds;
  // Generous: it bounds only a failure, on a machine that may be busy with other work.
  static constexpr Timeout kDefaultTimeout{30'000};

  // What to run, and on what terminal.
  struct Options {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string working_directory;  // empty: the current one
    // NAME=VALUE added to (or replacing in) the inherited environment; a bare NAME removes
    // it. TERM=xterm unless given; LINES and COLUMNS are always removed.
    std::vector<std::string> environment;
    int rows = 25;
    int columns = 80;
    // Standard error into a pipe of its own (stderr_text()) instead of onto the screen.
    bool separate_stderr = false;
  };

  explicit PtySession(Options options);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // True once `condition` (a look at the screen) holds; it is asked again after each output.
  // A check of several things (text and the cursor) is one condition: a program may write
  // them in separate writes. The screen changes only inside the waits, so what a wait saw
  // still stands when it returns.
  bool wait_until(const std::function<bool()>& condition, Timeout timeout = kDefaultTimeout);
  // The same, and `condition` is asked again whenever one of `wake` turns readable as well (a
  // pipe or a DirectoryWatch the child's files are seen through); it reads what woke it.
  bool wait_until(const std::function<bool()>& condition, std::span<const int> wake,
                  Timeout timeout = kDefaultTimeout);
  // True once `text` stands somewhere on the screen (within one row).
  bool wait_for_text(std::string_view text, Timeout timeout = kDefaultTimeout);
  // True once `text` stands in row `row` (1-based) from column `column`.
  bool wait_for_text_at(int row, int column, std::string_view text,
                        Timeout timeout = kDefaultTimeout);
  // Reads what the child has written so far, without waiting.
  void pump();

  // Looks at the screen as it stands, for the conditions of wait_until.
  bool shows_text(std::string_view text) const;
  bool shows_text_at(int row, int column, std::string_view text) const;
  bool cursor_at(int row, int column) const {
    return cursor_row() == row && cursor_column() == column;
  }

  // Row 1..rows as `columns` cells of UTF-8 text.
  std::string row_text(int row) const;
  // The whole screen, one line per row: for failure messages.
  std::string screen_text() const;
  CellView cell(int row, int column) const;
  // 1-based.
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return flags_.cursor_visible; }
  bool on_alternate_screen() const { return flags_.alternate_screen; }
  // The pty's line settings as the child left them (ICANON, ECHO, ...).
  termios terminal_modes() const;

  void type(std::string_view text);
  void press_f1() { type("\x1bOP"); }
  void press_f2() { type("\x1bOQ"); }
  void press_enter() { type("\r"); }
  void press_backspace() { type("\x7f"); }
  void send_signal(int sig);
  // Resizes the pty (the child gets SIGWINCH) and the screen read back.
  void resize(int rows, int columns);

  // The child's end, or nullopt if it still runs after `timeout`. Output written before the
  // end is on the screen when this returns.
  std::optional<ExitStatus> wait_exit(Timeout timeout = kDefaultTimeout);
  // Every byte the child has written to the terminal so far, escape sequences and all.
  const std::string& output() const { return output_; }
  // With separate_stderr: everything written to standard error so far.
  std::string stderr_text();
  pid_t pid() const { return pid_; }

 private:
  // Waits up to `until` for output (or the child's end) and feeds it in; false on time-out.
  bool pump_until(std::chrono::steady_clock::time_point until, std::span<const int> wake = {});
  bool read_output();
  void read_stderr();
  void reap();

  pid_t pid_ = -1;
  int master_fd_ = -1;
  int pid_fd_ = -1;
  int stderr_fd_ = -1;
  int rows_;
  int columns_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  PtyScreenFlags flags_;
  bool output_closed_ = false;
  std::optional<ExitStatus> exit_;
  std::string stderr_;
  std::string output_;
};

// Keys "Hit any key to return to system" until the program ends: the type-ahead is emptied
// after a brief pause, so a key pressed before that does not count.
std::optional<ExitStatus> answer_hit_any_key(PtySession& program, const char* key);

// F2, then Enter, at an end-of-section prompt of kesta: the closing screen, then its end. No
// status when the closing screen or the end did not come.
std::optional<ExitStatus> end_at_the_prompt(PtySession& kesta);

}  // namespace kesta
