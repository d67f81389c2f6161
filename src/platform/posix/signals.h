// Break, termination and window-size signals, turned into flags that a sleeping ppoll() wakes
// for.
#pragma once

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

}  // namespace kesta
