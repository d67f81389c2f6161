// Break and termination signals, turned into flags that a sleeping ppoll() wakes for.
#pragma once

namespace kesta {

// Catches SIGINT (the PC's Ctrl+Break), SIGTERM and SIGHUP while it lives. The handlers only
// set a flag and write a byte to a self-pipe, so the signal is acted on where the program
// looks for keys, and a sleep on wake_fd() ends at once. Must exist before ncurses starts,
// which otherwise installs handlers of its own. One at a time per process.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable while a signal has arrived that take() has not returned yet.
  int wake_fd() const { return read_fd_; }
  // The next signal that has arrived (SIGINT before SIGTERM before SIGHUP), or 0. Several
  // arrivals of one signal count as one.
  int take();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

}  // namespace kesta
