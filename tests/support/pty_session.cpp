/*
 * Runs a child on a pseudo-terminal and feeds what it writes into libvterm, whose screen then
 * answers questions about text, colours and cursor. pump() does one round without blocking:
 * terminal output, standard error, then the child's status. pump_until() sleeps in poll() until
 * another round is worthwhile, and the public waits loop over it. The end of output, the end of
 * standard error and the child's exit can come in different orders, so each is tracked by itself.
 * libvterm holds pointers to flags_ and master_fd_, so a session must stay at one address.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/child_signals.h"

extern char** environ;

namespace kesta {

namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd the child's end is looked for at this pace.
constexpr int kReapSliceMs = 10;

// libvterm calls this while it is being fed, so the flags move in step with the screen. Other
// properties are accepted and ignored.
int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
  auto* flags = static_cast<PtyScreenFlags*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) flags->cursor_visible = value->boolean != 0;
  if (prop == VTERM_PROP_ALTSCREEN) flags->alternate_screen = value->boolean != 0;
  return 1;
}

// The terminal's answers to the child's queries (cursor position, device attributes).
void on_terminal_output(const char* bytes, size_t length, void* user) {
  // Read through the pointer at each call, because the callback is registered before forkpty() has
  // filled in the descriptor.
  const int fd = *static_cast<int*>(user);
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    // The descriptor is non-blocking, so a full pty ends the answer here instead of stalling the
    // reader.
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
}

VTermScreenCallbacks screen_callbacks() {
  VTermScreenCallbacks callbacks{};
  callbacks.settermprop = on_settermprop;
  return callbacks;
}

// libvterm keeps the address of this table rather than a copy, so it has to outlive every session.
const VTermScreenCallbacks kCallbacks = screen_callbacks();

// Splits the code point into six-bit groups behind a length-marking lead byte: U+00E9 gives 0xC0 |
// 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The default is tested first, since libvterm's default colour also carries a colour value of its
// own.
int colour_index(const VTermColor& colour, bool is_default) {
  if (is_default) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;  // an RGB colour: no palette index
}

// Later steps win: the inherited variables, then the removals and TERM=xterm, then the caller's
// entries. With TERM=vt100 in `extra`, the xterm entry is erased again before vt100 is added, so
// no name set here appears twice.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  auto remove = [&env](std::string_view name) {
    std::erase_if(env, [name](const std::string& entry) {
      // The '=' must follow the name directly, so removing TERM leaves TERMINFO alone.
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
             entry[name.size()] == '=';
    });
  };
  // The pty's size is the one to use; these would override it in ncurses.
  remove("LINES");
  remove("COLUMNS");
  remove("TERM");
  env.emplace_back("TERM=xterm");
  for (const std::string& entry : extra) {
    const auto equals = entry.find('=');
    // Without an '=' the position is npos and substr() yields the whole entry, so a bare HOME is
    // removed and nothing is added.
    remove(entry.substr(0, equals));
    if (equals != std::string::npos) env.push_back(entry);
  }
  return env;
}

// Non-blocking reads let the read loops empty a descriptor and stop at EAGAIN. Close-on-exec keeps
// programs started by later sessions from inheriting it and holding it open.
void set_cloexec_nonblock(int fd) {
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

PtySession::PtySession(Options options) : rows_(options.rows), columns_(options.columns) {
  if (options.argv.empty()) throw std::invalid_argument("PtySession needs a program");
  vterm_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_set_callbacks(screen_, &kCallbacks, &flags_);
  vterm_output_set_callback(vterm_, on_terminal_output, &master_fd_);
  // The callbacks are already in place, so properties reported during the reset reach flags_.
  vterm_screen_reset(screen_, 1);

  // Everything the child needs is built before the fork: after it only exec-safe calls.
  std::vector<std::string> env = child_environment(options.environment);
  // These pointers lead into the strings of `env`, and those below into options.argv; neither
  // vector may change before execve().
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& a : options.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  const char* directory =
      options.working_directory.empty() ? nullptr : options.working_directory.c_str();

  int err_pipe[2] = {-1, -1};
  if (options.separate_stderr && pipe(err_pipe) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  // Handing the size to forkpty() means the child finds it set from its first instruction, with no
  // SIGWINCH needed.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  pid_ = forkpty(&master_fd_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    if (err_pipe[1] >= 0) {
      // Replaces the terminal that forkpty() put on standard error, so these bytes bypass
      // libvterm.
      dup2(err_pipe[1], STDERR_FILENO);
      ::close(err_pipe[0]);
      ::close(err_pipe[1]);
    }
    // As in a shell, 126 and 127 mark a program that could not be started. _exit() leaves the
    // parent's copied stdio buffers and exit handlers untouched.
    if (directory != nullptr && chdir(directory) != 0) _exit(126);
    reset_signals_for_exec();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  set_cloexec_nonblock(master_fd_);
  // The parent's write end has to be closed, or standard error would never reach end of file.
  if (err_pipe[0] >= 0) {
    ::close(err_pipe[1]);
    stderr_fd_ = err_pipe[0];
    set_cloexec_nonblock(stderr_fd_);
  }
  // If the kernel refuses, this is -1 and pump_until() looks for the exit every kReapSliceMs
  // instead.
  pid_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PtySession::~PtySession() {
  // Only an unreaped child is killed: after reaping, its number may belong to another process. The
  // waitpid() leaves no zombie behind.
  if (!exit_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {master_fd_, pid_fd_, stderr_fd_}) {
    if (fd >= 0) ::close(fd);
  }
  vterm_free(vterm_);
}

void PtySession::reap() {
  if (exit_) return;
  int status = 0;
  // WNOHANG gives 0 while the child runs, so exit_ stays empty and a later round asks again.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return;
  if (WIFEXITED(status)) {
    exit_ = ExitStatus{WEXITSTATUS(status), 0};
  } else {
    exit_ = ExitStatus{-1, WTERMSIG(status)};
  }
}

// Reads until the pty is empty, giving each chunk both to the screen and to the raw record in
// output_. Returns whether any bytes came.
bool PtySession::read_output() {
  bool any = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
    if (n > 0) {
      vterm_input_write(vterm_, buffer, static_cast<size_t>(n));
      output_.append(buffer, static_cast<size_t>(n));
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO (or 0): every holder of the slave side has closed it.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) output_closed_ = true;
    return any;
  }
}

void PtySession::read_stderr() {
  if (stderr_fd_ < 0) return;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(stderr_fd_, buffer, sizeof buffer);
    if (n > 0) {
      stderr_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only end of file closes the pipe; -1 then tells the waits that standard error is complete.
    if (n == 0) {
      ::close(stderr_fd_);
      stderr_fd_ = -1;
    }
    return;
  }
}

// The child may write and exit between the reads and reap(), so exit_ can be set while bytes are
// still unread. wait_exit() goes on pumping for that reason.
void PtySession::pump() {
  if (!output_closed_) read_output();
  read_stderr();
  reap();
}

bool PtySession::pump_until(Clock::time_point until, std::span<const int> wake) {
  std::vector<pollfd> fds;
  // Once the child has gone and all it wrote is read, nothing more can come.
  if (exit_ && output_closed_ && stderr_fd_ < 0) return false;
  // These are only polled here. The condition has to read them, or poll() would return at once in
  // every round until the time-out.
  for (int fd : wake) fds.push_back({fd, POLLIN, 0});
  if (!output_closed_) fds.push_back({master_fd_, POLLIN, 0});
  if (stderr_fd_ >= 0) fds.push_back({stderr_fd_, POLLIN, 0});
  const bool watch_exit = !exit_ && pid_fd_ >= 0;
  if (watch_exit) fds.push_back({pid_fd_, POLLIN, 0});
  const bool poll_exit = !exit_ && pid_fd_ < 0;
  if (fds.empty() && !poll_exit) return false;

  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  if (left <= 0) return false;
  // The cap keeps the value within int; a longer wait just takes several rounds. With 5000 ms left
  // and no pidfd, the next line cuts 5000 to 10.
  int timeout = static_cast<int>(std::min<long long>(left, 60'000));
  if (poll_exit) timeout = std::min(timeout, kReapSliceMs);
  const int ready = poll(fds.data(), fds.size(), timeout);
  if (ready < 0 && errno != EINTR) return false;
  pump();
  // A slice that ran out is no reason to stop before `until`.
  return ready > 0 || Clock::now() < until;
}

bool PtySession::wait_until(const std::function<bool()>& condition, Timeout timeout) {
  return wait_until(condition, {}, timeout);
}

bool PtySession::wait_until(const std::function<bool()>& condition, std::span<const int> wake,
                            Timeout timeout) {
  const auto until = Clock::now() + timeout;
  // A first round before any waiting lets a zero time-out still see output that is already there.
  pump();
  while (!condition()) {
    // The last round may have read output just as time ran out, so the condition is asked once
    // more.
    if (!pump_until(until, wake)) return condition();
  }
  return true;
}

bool PtySession::wait_for_text(std::string_view text, Timeout timeout) {
  return wait_until([&] { return shows_text(text); }, timeout);
}

bool PtySession::wait_for_text_at(int row, int column, std::string_view text, Timeout timeout) {
  return wait_until([&] { return shows_text_at(row, column, text); }, timeout);
}

// Skips column - 1 characters, stepping over UTF-8 continuation bytes. In a row starting "é=x",
// column 3 skips two bytes and then one, so the comparison starts at offset 3, the "x".
bool PtySession::shows_text_at(int row, int column, std::string_view text) const {
  const std::string line = row_text(row);
  // Columns are cells; with narrow UTF-8 characters, count characters, not bytes.
  std::size_t offset = 0;
  for (int c = 1; c < column && offset < line.size(); ++c) {
    do {
      ++offset;
    } while (offset < line.size() && (static_cast<unsigned char>(line[offset]) & 0xC0) == 0x80);
  }
  return line.compare(offset, text.size(), text) == 0;
}

// Waits first for the exit, then for the rest of the output under the same deadline. If a
// descendant keeps the terminal open, the status is still returned once the time is up.
std::optional<ExitStatus> PtySession::wait_exit(Timeout timeout) {
  const auto until = Clock::now() + timeout;
  pump();
  while (!exit_) {
    if (!pump_until(until)) break;
  }
  if (!exit_) return std::nullopt;
  // What the child wrote just before it ended.
  while ((!output_closed_ || stderr_fd_ >= 0) && pump_until(until)) {
  }
  return exit_;
}

std::string PtySession::stderr_text() {
  read_stderr();
  return stderr_;
}

bool PtySession::shows_text(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (row_text(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string PtySession::row_text(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
    // An empty cell becomes a space, so text after a gap keeps its column and the row its full
    // width.
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide one
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      append_utf8(text, cell.chars[i]);
    }
  }
  return text;
}

std::string PtySession::screen_text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) text += row_text(row) + "\n";
  return text;
}

CellView PtySession::cell(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  CellView view;
  if (cell.chars[0] == 0) view.text = " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    append_utf8(view.text, cell.chars[i]);
  }
  view.bold = cell.attrs.bold != 0;
  view.reverse = cell.attrs.reverse != 0;
  view.foreground = colour_index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
  view.background = colour_index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
  return view;
}

int PtySession::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row + 1;
}

int PtySession::cursor_column() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col + 1;
}

termios PtySession::terminal_modes() const {
  termios modes{};
  // On the master this reads the slave's settings, the ones the child changes.
  tcgetattr(master_fd_, &modes);
  return modes;
}

// Sends everything, carrying on after partial writes. When the child has taken nothing more by the
// deadline, or the write fails otherwise, it throws.
void PtySession::type(std::string_view text) {
  const auto until = Clock::now() + kDefaultTimeout;
  while (!text.empty()) {
    const ssize_t n = ::write(master_fd_, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < until) {
      // The child is not reading; keep its output moving so it is not stuck writing either.
      pollfd p{master_fd_, POLLOUT | POLLIN, 0};
      // Short slices of 100 ms, so that the deadline is looked at again even if nothing happens.
      poll(&p, 1, 100);
      if (p.revents & POLLIN) read_output();
      continue;
    }
    throw std::runtime_error("cannot type into the pty: " + std::string(std::strerror(errno)));
  }
}

// libvterm is resized before the ioctl raises SIGWINCH, so the child's redraw lands on a screen
// that already has the new size.
void PtySession::resize(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vterm_, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_fd_, TIOCSWINSZ, &size);
}

void PtySession::send_signal(int sig) {
  if (!exit_) kill(pid_, sig);
}

std::optional<ExitStatus> end_at_the_prompt(PtySession& kesta) {
  kesta.press_f2();
  kesta.press_enter();
  if (!kesta.wait_for_text_at(12, 30, " END OF LCD DEMO ", std::chrono::seconds(60))) return {};
  return kesta.wait_exit(std::chrono::seconds(30));
}

// Presses the key up to 40 times, giving the program 250 ms after each, about 10 seconds in all.
// An early key that gets discarded is simply followed by another.
std::optional<ExitStatus> answer_hit_any_key(PtySession& program, const char* key) {
  std::optional<ExitStatus> status;
  for (int i = 0; i < 40 && !status; ++i) {
    program.type(key);
    status = program.wait_exit(std::chrono::milliseconds(250));
  }
  return status;
}

}  // namespace kesta
