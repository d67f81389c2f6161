#include "platform/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kesta {

namespace {

// In the order take() hands them out.
constexpr std::array<int, 4> kWatched = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};

// Shared with the handler, hence lock-free atomics at namespace scope.
std::array<std::atomic<bool>, kWatched.size()> g_pending;
std::atomic<int> g_wake_write_fd{-1};
std::atomic<bool> g_active{false};
std::array<struct sigaction, kWatched.size()> g_previous;

void on_signal(int sig) {
  const int saved_errno = errno;
  for (std::size_t i = 0; i < kWatched.size(); ++i) {
    if (kWatched[i] == sig) g_pending[i].store(true);
  }
  const char byte = 1;
  // A full pipe already wakes the sleeper; the byte may be dropped.
  [[maybe_unused]] ssize_t ignored = ::write(g_wake_write_fd.load(), &byte, 1);
  errno = saved_errno;
}

}  // namespace

SignalWatch::SignalWatch() {
  if (g_active.exchange(true)) throw std::logic_error("a SignalWatch exists already");
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_active = false;
    throw std::runtime_error(std::string("cannot make the signal pipe: ") + strerror(errno));
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  g_wake_write_fd = write_fd_;
  for (auto& p : g_pending) p = false;

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocking call interrupted by a break should return.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < kWatched.size(); ++i) {
    sigaction(kWatched[i], &action, &g_previous[i]);
  }
}

SignalWatch::~SignalWatch() {
  for (std::size_t i = 0; i < kWatched.size(); ++i) sigaction(kWatched[i], &g_previous[i], nullptr);
  g_wake_write_fd = -1;
  ::close(read_fd_);
  ::close(write_fd_);
  g_active = false;
}

int SignalWatch::take() {
  // Drain first: a signal that lands after the drain leaves its byte, so the next sleep wakes.
  char buffer[64];
  while (::read(read_fd_, buffer, sizeof buffer) > 0) {
  }
  int taken = 0;
  bool more = false;
  for (std::size_t i = 0; i < kWatched.size(); ++i) {
    if (taken == 0) {
      if (g_pending[i].exchange(false)) taken = kWatched[i];
    } else if (g_pending[i].load()) {
      more = true;
    }
  }
  if (more) {
    // Keep the pipe readable for the signals still to be taken.
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(write_fd_, &byte, 1);
  }
  return taken;
}

}  // namespace kesta
