// The system's clocks, and the one place where the real program sleeps.
#pragma once

#include <poll.h>
#include <time.h>

#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"

namespace kesta {

// CLOCK_MONOTONIC in nanoseconds: the time base of every Instant in the real world.
Instant monotonic_now();

// The ppoll() time-out for a sleep from `now` to `deadline`: none for kNever, zero for a
// deadline that has passed.
std::optional<timespec> poll_timeout(Instant deadline, Instant now);

// Sleeps longer than this end on an absolute timer: poll() lets its own time-out run late by
// a thousandth of its length (2 ms on a pause of 2.06 s, 50 us on a pause of 50 ms, which
// thirty short pauses in a row add up to a section's worth of drift). Below it that lateness
// is a few microseconds, and the time-out costs no call of its own.
inline constexpr Duration kLongestPollTimeout = std::chrono::milliseconds(5);

// What ppoll() said about each descriptor, as a Woken.
Woken woken_from(std::span<const pollfd> polled);

// Local time from the system clock; sleeps in ppoll() so that a key, a serial byte or a signal
// ends the sleep early and a waiting program uses no CPU. A long sleep ends on a timerfd set
// to its deadline on the monotonic clock, so it ends there however long it is and however
// many follow it.
class PosixClock final : public Clock {
 public:
  // Sets the thread's timer slack to its least: otherwise every sleep may end 50 us late.
  PosixClock();
  ~PosixClock() override;
  PosixClock(const PosixClock&) = delete;
  PosixClock& operator=(const PosixClock&) = delete;

  TimeOfDay time_of_day() override;
  Instant now() override { return monotonic_now(); }
  Woken sleep_until(Instant deadline, std::span<const int> fds) override;
  // Ends on poll's own time-out however long it is, and leaves the timer as it is: a refill
  // costs the poll alone, and a timed wait's timer, set once, stays set through the refills.
  Woken sleep_until_soft(Instant deadline, std::span<const int> fds) override;
  // Where the absolute timer is set; kNever when it is not.
  Instant timer_deadline() const { return armed_; }

 private:
  void watch(std::span<const int> fds);
  Woken poll(std::span<const int> fds, std::optional<timespec> timeout);
  // Sets the timer to `deadline` unless it is set there already; false when there is none.
  bool arm(Instant deadline);
  void disarm();

  int timer_fd_ = -1;      // made at the first long sleep
  bool no_timer_ = false;  // the system has none: long sleeps use poll's own time-out
  Instant armed_ = kNever;
  std::vector<pollfd> polled_;
};

}  // namespace kesta
