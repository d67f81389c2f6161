/*
 * Forks a child on three pipes and collects what it writes through one poll loop, pump(), which
 * both waits share. End of file or a read error closes a pipe and sets its descriptor to -1, which
 * is how wait_exit() learns that the output is complete. Once the child is reaped its status stays
 * in exit_, so the destructor does not kill or wait again.
 */
#include "support/piped_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/child_signals.h"

namespace kesta {

namespace {
using SteadyClock = std::chrono::steady_clock;

// Close-on-exec keeps these descriptors out of the executed program; the copies dup2() makes lack
// the flag and survive.
void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
}
}  // namespace

PipedProcess::PipedProcess(std::vector<std::string> argv, const std::string& working_directory) {
  if (argv.empty()) throw std::invalid_argument("PipedProcess needs a program");
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int in[2], out[2], err[2];
  make_pipe(in);
  make_pipe(out);
  make_pipe(err);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (!working_directory.empty() && chdir(working_directory.c_str()) != 0) _exit(126);
    reset_signals_for_exec();
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent's copies of the write ends must go, or end of file would never arrive on output and
  // error. Closing in[1] ends the child's input.
  for (int fd : {in[0], in[1], out[1], err[1]}) ::close(fd);
  out_fd_ = out[0];
  err_fd_ = err[0];
}

PipedProcess::~PipedProcess() {
  if (!exit_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {out_fd_, err_fd_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool PipedProcess::pump(SteadyClock::time_point until) {
  std::vector<pollfd> fds;
  if (out_fd_ >= 0) fds.push_back({out_fd_, POLLIN, 0});
  if (err_fd_ >= 0) fds.push_back({err_fd_, POLLIN, 0});
  if (fds.empty()) return false;
  // Rounded up, so 0.3 ms left still waits 1 ms instead of counting as a time-out.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now());
  if (left.count() <= 0) return false;
  const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
  if (ready < 0 && errno != EINTR) return false;
  // After EINTR every revents is still 0: nothing is read, and the caller gets true and tries
  // again.
  for (const pollfd& p : fds) {
    if (p.revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    const bool is_out = p.fd == out_fd_;
    if (n <= 0) {
      ::close(p.fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    } else {
      (is_out ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
    }
  }
  return true;
}

bool PipedProcess::wait_for_output(std::string_view text, Timeout timeout) {
  const auto until = SteadyClock::now() + timeout;
  while (out_.find(text) == std::string::npos) {
    if (!pump(until)) return false;
  }
  return true;
}

std::optional<ExitStatus> PipedProcess::wait_exit(Timeout timeout) {
  const auto until = SteadyClock::now() + timeout;
  // Both pipes close when the child ends.
  while (pump(until)) {
  }
  if (out_fd_ >= 0 || err_fd_ >= 0) return std::nullopt;
  if (!exit_) {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    exit_ =
        WIFEXITED(status) ? ExitStatus{WEXITSTATUS(status), 0} : ExitStatus{-1, WTERMSIG(status)};
  }
  return exit_;
}

void PipedProcess::send_signal(int sig) { kill(pid_, sig); }

}  // namespace kesta
