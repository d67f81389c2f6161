// Signals that end the process by default: the terminal's modes and display come back, and
// the process still ends by the signal itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/signals.h"

namespace kesta {
namespace {

struct Ended {
  int signal = 0;
  termios modes{};
  std::string written;
};

// In a child on a fresh pty: registers the pty's cooked modes and a reset text, makes the
// pty raw as the program does, then `die`s. What the parent sees afterwards.
Ended end_child_by(void (*die)(), int ignored_before = 0) {
  Ended ended;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pty";
    return ended;
  }
  const pid_t child = fork();
  if (child == 0) {
    // No core file from the tests.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    termios cooked{};
    tcgetattr(slave, &cooked);
    if (ignored_before != 0) signal(ignored_before, SIG_IGN);
    fatal_signals::install();
    fatal_signals::set_terminal(slave, cooked, "<reset>");
    termios raw = cooked;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    die();
    _exit(0);  // not reached when the signal ends the child
  }
  close(slave);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  // A pty's master reads the modes its slave was left in.
  tcgetattr(master, &ended.modes);
  pollfd p{master, POLLIN, 0};
  char buffer[256];
  while (poll(&p, 1, 100) == 1 && (p.revents & POLLIN) != 0) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    ended.written.append(buffer, static_cast<std::size_t>(n));
  }
  close(master);
  return ended;
}

struct FatalCase {
  const char* name;
  int signal;
  void (*die)();
};

class FatalSignalTest : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalSignalTest, PutsTheTerminalBackThenEndsByTheSignalItself) {
  const Ended ended = end_child_by(GetParam().die);
  EXPECT_EQ(ended.signal, GetParam().signal);
  EXPECT_TRUE(ended.modes.c_lflag & ICANON);
  EXPECT_TRUE(ended.modes.c_lflag & ECHO);
  EXPECT_NE(ended.written.find("<reset>"), std::string::npos) << ended.written;
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalTest,
                         testing::Values(FatalCase{"Quit", SIGQUIT, [] { raise(SIGQUIT); }},
                                         FatalCase{"User1", SIGUSR1, [] { raise(SIGUSR1); }},
                                         FatalCase{"Alarm", SIGALRM,
                                                   [] {
                                                     itimerval soon{{0, 0}, {0, 10'000}};
                                                     setitimer(ITIMER_REAL, &soon, nullptr);
                                                     pause();
                                                   }},
                                         FatalCase{"FileSizeLimit", SIGXFSZ,
                                                   [] { raise(SIGXFSZ); }},
                                         FatalCase{"Abort", SIGABRT, [] { std::abort(); }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FatalSignalsTest, ARealTimeSignalIsCaughtAsWell) {
  const Ended ended = end_child_by([] { raise(SIGRTMIN + 1); });
  EXPECT_EQ(ended.signal, SIGRTMIN + 1);
  EXPECT_TRUE(ended.modes.c_lflag & ICANON);
}

TEST(FatalSignalsTest, ASignalIgnoredBeforeStaysIgnored) {
  const Ended ended = end_child_by(
      [] {
        raise(SIGUSR2);
        raise(SIGUSR1);
      },
      SIGUSR2);
  EXPECT_EQ(ended.signal, SIGUSR1);
}

}  // namespace
}  // namespace kesta
