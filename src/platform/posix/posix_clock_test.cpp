#include "platform/posix/posix_clock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kesta {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

struct TimeoutCase {
  Instant deadline;
  Instant now;
  std::optional<timespec> expected;
};

TEST(PosixClockTest, PollTimeoutIsTheTimeLeftToTheNanosecond) {
  const Instant now = seconds(1000);
  const TimeoutCase cases[] = {
      {kNever, now, std::nullopt},
      {now + milliseconds(3), now, timespec{0, 3'000'000}},
      {now + seconds(2) + milliseconds(500) + nanoseconds(7), now, timespec{2, 500'000'007}},
      {now + nanoseconds(1), now, timespec{0, 1}},
      {now, now, timespec{0, 0}},
      {now - seconds(5), now, timespec{0, 0}},
  };
  for (const TimeoutCase& c : cases) {
    SCOPED_TRACE(c.deadline.count());
    const std::optional<timespec> got = poll_timeout(c.deadline, c.now);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->tv_sec, c.expected->tv_sec);
    EXPECT_EQ(got->tv_nsec, c.expected->tv_nsec);
  }
}

TEST(PosixClockTest, NowIsTheMonotonicClock) {
  PosixClock clock;
  timespec before{};
  timespec after{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const Instant now = clock.now();
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_GE(now, seconds(before.tv_sec) + nanoseconds(before.tv_nsec));
  EXPECT_LE(now, seconds(after.tv_sec) + nanoseconds(after.tv_nsec));
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(PosixClockTest, TimeOfDayIsLocalTimeInHundredths) {
  // Five and a half hours east of UTC: a clock that read UTC would be off by 5:30.
  ScopedTimeZone zone("KST-05:30");
  PosixClock clock;
  // time() reads a coarser clock that can lag a second boundary; read the same clock.
  timespec before{};
  timespec after{};
  clock_gettime(CLOCK_REALTIME, &before);
  const TimeOfDay t = clock.time_of_day();
  clock_gettime(CLOCK_REALTIME, &after);

  auto matches = [&t](time_t utc) {
    const time_t shifted = utc + time_t{19'800};  // 5 h 30 min
    tm expected{};
    gmtime_r(&shifted, &expected);
    return t.hour == expected.tm_hour && t.minute == expected.tm_min && t.second == expected.tm_sec;
  };
  EXPECT_TRUE(matches(before.tv_sec) || matches(after.tv_sec))
      << t.hour << ":" << t.minute << ":" << t.second;
  EXPECT_GE(t.hundredths, 0);
  EXPECT_LE(t.hundredths, 99);
}

TEST(PosixClockTest, SleepEndsWhenADescriptorHasInput) {
  PosixClock clock;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int quiet[2];
  ASSERT_EQ(pipe(quiet), 0);
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  // The deadline only bounds a failure: a sleep that ignored the descriptor would reach it.
  const Instant deadline = clock.now() + seconds(60);
  const int watched[] = {quiet[0], fds[0]};
  clock.sleep_until(deadline, watched);
  EXPECT_LT(clock.now(), deadline);
  for (int fd : {fds[0], fds[1], quiet[0], quiet[1]}) close(fd);
}

TEST(PosixClockTest, SleepPastTheDeadlineReturnsWithoutWaiting) {
  PosixClock clock;
  int quiet[2];
  ASSERT_EQ(pipe(quiet), 0);
  const Instant start = clock.now();
  const int watched[] = {quiet[0]};
  clock.sleep_until(start - seconds(1), watched);
  clock.sleep_until(start, {});
  EXPECT_LT(clock.now(), start + seconds(60));
  close(quiet[0]);
  close(quiet[1]);
}

TEST(PosixClockTest, WhatThePollSawIsReportedByDescriptor) {
  const pollfd polled[] = {{3, POLLIN, 0},        {4, POLLIN, POLLIN},
                           {5, POLLIN, POLLHUP},  {6, POLLIN, POLLERR},
                           {7, POLLIN, POLLNVAL}, {8, POLLIN, POLLIN | POLLHUP}};
  const Woken w = woken_from(polled);
  const bool ready[] = {false, true, true, true, true, true};
  const bool ended[] = {false, false, true, true, true, true};
  for (std::size_t i = 0; i < std::size(polled); ++i) {
    EXPECT_EQ(w.is_ready(i), ready[i]) << i;
    EXPECT_EQ(w.has_ended(i), ended[i]) << i;
  }
  EXPECT_FALSE(w.is_ready(64));
}

TEST(PosixClockTest, TheClockTakesTheLeastTimerSlackSoThatShortSleepsEndOnTime) {
  prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);  // back to the default, 50 us
  ASSERT_GT(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), 1);
  PosixClock clock;
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL), 1);
}

TEST(PosixClockTest, LongSleepsInARowNeverEndBeforeTheirDeadlines) {
  // Long enough to be set on the timer, and more than one, so that a timer left set by the
  // first cannot end the second.
  PosixClock clock;
  Instant deadline = clock.now();
  for (int i = 0; i < 3; ++i) {
    deadline += kLongestPollTimeout + milliseconds(5);
    // Nothing else can end it: no descriptor, no signal.
    clock.sleep_until(deadline, {});
    EXPECT_GE(clock.now(), deadline) << i;
  }
  // A timer set for a deadline that has gone does not end a sleep that waits for input.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int watched[] = {fds[0]};
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  EXPECT_TRUE(clock.sleep_until(kNever, watched).is_ready(0));
  close(fds[0]);
  close(fds[1]);
}

TEST(PosixClockTest, ALongSleepStillEndsWhenADescriptorHasInput) {
  PosixClock clock;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  const Instant deadline = clock.now() + seconds(60);
  const int watched[] = {fds[0]};
  const Woken w = clock.sleep_until(deadline, watched);
  EXPECT_LT(clock.now(), deadline);
  EXPECT_TRUE(w.is_ready(0));
  EXPECT_FALSE(w.has_ended(0));
  close(fds[0]);
  close(fds[1]);
}

// A refill's sleep costs the poll alone: it neither sets the timer nor takes it from a timed
// wait that set it, and still ends no earlier than its deadline.
TEST(PosixClockTest, ASoftSleepLeavesTheTimerAsItIs) {
  PosixClock clock;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  const int watched[] = {fds[0]};
  const Instant far = clock.now() + seconds(60);
  EXPECT_TRUE(clock.sleep_until_soft(far, watched).is_ready(0));
  EXPECT_EQ(clock.timer_deadline(), kNever);
  EXPECT_TRUE(clock.sleep_until(far, watched).is_ready(0));
  EXPECT_EQ(clock.timer_deadline(), far);
  EXPECT_TRUE(clock.sleep_until_soft(far - seconds(1), watched).is_ready(0));
  EXPECT_EQ(clock.timer_deadline(), far);
  close(fds[0]);
  close(fds[1]);

  const Instant deadline = clock.now() + kLongestPollTimeout + milliseconds(5);
  clock.sleep_until_soft(deadline, {});
  EXPECT_GE(clock.now(), deadline);
  EXPECT_EQ(clock.timer_deadline(), far);
}

}  // namespace
}  // namespace kesta
