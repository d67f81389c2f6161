/*
 * Sleeps again and again on one timerfd armed with absolute monotonic times, reads the clock after
 * each wakeup and passes the differences, in milliseconds, to summarize_lateness.
 */
#include "realtime/timer_floor.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace kesta::bench {

namespace {

long long monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

}  // namespace

WaitErrors timer_floor(std::chrono::nanoseconds each, int count) {
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer < 0) return {};
  std::vector<double> late_ms;
  for (int i = 0; i < count; ++i) {
    const long long end = monotonic_ns() + each.count();
    itimerspec at{};
    at.it_value.tv_sec = end / 1'000'000'000LL;
    at.it_value.tv_nsec = end % 1'000'000'000LL;
    timerfd_settime(timer, TFD_TIMER_ABSTIME, &at, nullptr);
    pollfd p{timer, POLLIN, 0};
    // A signal makes ppoll return -1, so the wait goes on until the timer itself is readable.
    while (ppoll(&p, 1, nullptr, nullptr) != 1) {
    }
    // Read before the timer is, so the cost of read() does not count as lateness.
    const long long late = monotonic_ns() - end;
    std::uint64_t expired = 0;
    if (read(timer, &expired, sizeof expired) < 0) break;
    late_ms.push_back(static_cast<double>(late) / 1e6);
  }
  close(timer);
  return summarize_lateness(std::move(late_ms));
}

}  // namespace kesta::bench
