// Break, termination and window-size signals, turned into flags that a sleeping ppoll() wakes
// for.
#pragma once

#include <termios.h>

#include <string_view>

namespace kesta {

// Catches SIGINT (the PC's Ctrl+Break), SIGTERM, SIGHUP and SIGWINCH while it lives. The
// handlers only set a flag and write a byte to a self-pipe, so the signal is acted on where
// the program looks for keys, and a sleep on wake_fd() ends at once, even when the signal
// lands just before the sleep starts. Must exist before ncurses starts: ncurses then leaves
// these signals alone (its own SIGWINCH flag would be missed by a sleep that had not begun
// yet). One at a time per process.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable while a signal has arrived that take() has not returned yet.
  int wake_fd() const { return read_fd_; }
  // The next signal that has arrived (SIGINT, SIGTERM, SIGHUP, SIGWINCH in that order), or 0.
  // Several arrivals of one signal count as one.
  int take();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Every other signal that ends the process by default (SIGQUIT, SIGABRT, SIGSEGV, SIGUSR1,
// SIGALRM, SIGXFSZ, the real-time signals, ...) must not leave the terminal raw and the
// controller's DTR up. The handler puts back what is registered here, with calls that are
// safe in a handler only (tcsetattr of the saved modes, one write of the terminal's reset
// bytes, TIOCMBIC on the serial line), then ends the process by the same signal with its
// default action, so the exit status, and a core dump where the limits allow, are the
// signal's own. Signals that are ignored when the program starts stay ignored.
namespace fatal_signals {

// Installs the handlers, once per process; before ncurses starts, which then leaves them.
void install();
// The terminal kesta draws on, its modes before kesta changed them, and the bytes that put
// its display back (normal attributes, the cursor shown). Copied; at most 255 bytes are kept.
void set_terminal(int fd, const termios& saved, std::string_view reset);
void clear_terminal();
// The open serial line whose DTR and RTS drop; -1 when none is open.
void set_serial_line(int fd);

}  // namespace fatal_signals

}  // namespace kesta
