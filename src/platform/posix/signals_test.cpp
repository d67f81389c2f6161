/*
 * Sends real signals to the test process and checks how SignalWatch reports them, wakes a sleeper
 * and hands the old handlers back. A signal passes through the handler into a flag and a pipe
 * byte, then comes out of take(). Each test's watch must be gone before the next is made, since a
 * second one throws.
 */
#include "platform/posix/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "platform/posix/posix_clock.h"

namespace kesta {
namespace {

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(SignalWatchTest, EachSignalIsTakenOnceAndTheWakeFdFollows) {
  SignalWatch watch;
  EXPECT_FALSE(readable(watch.wake_fd()));
  EXPECT_EQ(watch.take(), 0);

  // raise() returns after the handler has run, so the flags are set before the first take(). The
  // order here is the reverse of take()'s, and the second SIGTERM finds its flag already set.
  raise(SIGWINCH);
  raise(SIGHUP);
  raise(SIGTERM);
  raise(SIGINT);
  raise(SIGTERM);
  EXPECT_TRUE(readable(watch.wake_fd()));
  EXPECT_EQ(watch.take(), SIGINT);
  // Signals still to be taken keep the descriptor readable, so a sleep does not miss them.
  EXPECT_TRUE(readable(watch.wake_fd()));
  EXPECT_EQ(watch.take(), SIGTERM);
  EXPECT_TRUE(readable(watch.wake_fd()));
  EXPECT_EQ(watch.take(), SIGHUP);
  EXPECT_TRUE(readable(watch.wake_fd()));
  EXPECT_EQ(watch.take(), SIGWINCH);
  EXPECT_FALSE(readable(watch.wake_fd()));
  EXPECT_EQ(watch.take(), 0);
}

TEST(SignalWatchTest, ASignalFromAnotherThreadEndsASleep) {
  SignalWatch watch;
  PosixClock clock;
  std::thread sender([] { kill(getpid(), SIGTERM); });
  const Instant deadline = clock.now() + std::chrono::seconds(60);
  // The signal may land before the sleep or during it; the byte in the pipe ends either.
  const int fds[] = {watch.wake_fd()};
  while (clock.now() < deadline && !readable(watch.wake_fd())) clock.sleep_until(deadline, fds);
  sender.join();
  EXPECT_LT(clock.now(), deadline);
  EXPECT_EQ(watch.take(), SIGTERM);
}

void marker_handler(int) {}

TEST(SignalWatchTest, HandlersDoNotRestartCallsAndArePutBackAfterwards) {
  struct sigaction mine {};
  mine.sa_handler = marker_handler;
  sigemptyset(&mine.sa_mask);
  const int sigs[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};
  struct sigaction saved[std::size(sigs)];
  for (std::size_t i = 0; i < std::size(sigs); ++i) sigaction(sigs[i], &mine, &saved[i]);
  {
    SignalWatch watch;
    // Throws before touching a handler, so the loop below still finds those of the first watch.
    EXPECT_THROW(SignalWatch second, std::logic_error);
    for (int sig : sigs) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      EXPECT_NE(now.sa_handler, marker_handler);
      EXPECT_EQ(now.sa_flags & SA_RESTART, 0) << sig;
    }
  }
  for (std::size_t i = 0; i < std::size(sigs); ++i) {
    struct sigaction now {};
    // Reads what the watch put back and restores the original disposition in one call.
    sigaction(sigs[i], &saved[i], &now);
    EXPECT_EQ(now.sa_handler, marker_handler) << sigs[i];
  }
}

}  // namespace
}  // namespace kesta
