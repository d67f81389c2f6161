// Runs a program with no terminal at all: its standard input, output and error are pipes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_session.h"

namespace kesta {

// Starts `argv` with standard input a pipe that is closed at once (end of file) and standard
// output and error on pipes of their own, and collects what it writes. Waits are bounded by a
// time-out that only limits a failure. The child is killed with the object.
class PipedProcess {
 public:
  using Timeout = std::chrono::milliseconds;

  PipedProcess(std::vector<std::string> argv, const std::string& working_directory);
  ~PipedProcess();
  PipedProcess(const PipedProcess&) = delete;
  PipedProcess& operator=(const PipedProcess&) = delete;

  // True once `text` has been written to standard output.
  bool wait_for_output(std::string_view text, Timeout timeout);
  // The child's end, or nullopt if it still runs after `timeout`; all its output is read.
  std::optional<ExitStatus> wait_exit(Timeout timeout);
  void send_signal(int sig);

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what is there, waiting at most until `until`; false when nothing more can come.
  bool pump(std::chrono::steady_clock::time_point until);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<ExitStatus> exit_;
};

}  // namespace kesta
