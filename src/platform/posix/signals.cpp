#include "platform/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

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

namespace fatal_signals {

namespace {

// What the handler restores; the descriptors are published last, so the handler sees either
// nothing or everything it needs.
termios g_saved_modes{};
std::array<char, 256> g_reset{};
std::atomic<std::size_t> g_reset_size{0};
std::atomic<int> g_terminal_fd{-1};
std::atomic<int> g_serial_fd{-1};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_ending{false};

// A stack of its own, so that even a stack overflow's SIGSEGV gets the terminal back.
alignas(16) std::array<char, std::size_t{64} * 1024> g_alternate_stack;

void on_fatal_signal(int sig) {
  // A second fault while putting things back goes straight to the default action.
  if (!g_ending.exchange(true)) {
    const int saved_errno = errno;
    const int serial = g_serial_fd.load();
    if (serial >= 0) {
      int lines = TIOCM_DTR | TIOCM_RTS;
      ioctl(serial, TIOCMBIC, &lines);
      ioctl(serial, TIOCNXCL);  // or the exclusive mode would outlast the process
    }
    const int terminal = g_terminal_fd.load();
    if (terminal >= 0) {
      tcsetattr(terminal, TCSANOW, &g_saved_modes);
      [[maybe_unused]] ssize_t ignored = ::write(terminal, g_reset.data(), g_reset_size.load());
    }
    errno = saved_errno;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  // Pending while the handler runs; acts with the default action once it is unblocked (a
  // fault that the return would repeat acts then as well).
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

std::vector<int> ending_signals() {
  std::vector<int> sigs = {SIGQUIT, SIGILL,    SIGABRT, SIGBUS,  SIGFPE,    SIGSEGV,
                           SIGUSR1, SIGUSR2,   SIGPIPE, SIGALRM, SIGSTKFLT, SIGXCPU,
                           SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigs.push_back(sig);
  return sigs;
}

}  // namespace

void install() {
  if (g_installed.exchange(true)) return;
  stack_t stack{};
  stack.ss_sp = g_alternate_stack.data();
  stack.ss_size = g_alternate_stack.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  for (int sig : ending_signals()) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) continue;
    // Ignored (SIGPIPE by kesta itself, anything by the caller) or someone else's: left so.
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
    sigaction(sig, &action, nullptr);
  }
}

void set_terminal(int fd, const termios& saved, std::string_view reset) {
  g_terminal_fd = -1;
  g_saved_modes = saved;
  const std::size_t n = std::min(reset.size(), g_reset.size());
  std::copy_n(reset.begin(), n, g_reset.begin());
  g_reset_size = n;
  g_terminal_fd = fd;
}

void clear_terminal() { g_terminal_fd = -1; }

void set_serial_line(int fd) { g_serial_fd = fd; }

}  // namespace fatal_signals

}  // namespace kesta
