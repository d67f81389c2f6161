// The machine's clocks and the place where the program sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace kesta {

// Monotonic time: nanoseconds since the clock's own epoch.
using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::nanoseconds;
inline constexpr Instant kNever = Instant::max();

// Local time of day as the PC's Get Time service delivers it.
struct TimeOfDay {
  int hour = 0;        // 0..23
  int minute = 0;      // 0..59
  int second = 0;      // 0..59
  int hundredths = 0;  // 0..99
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// Interface to time and to sleeping. Abstract so that tests run the whole demonstration in
// virtual time, where a wait costs nothing and time jumps to the next thing that can happen.
// The real implementation is PosixClock; the test one is VirtualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay time_of_day() = 0;
  virtual Instant now() = 0;
  // Sleeps until `deadline` or until one of `fds` has input; may return early (a signal).
  // kNever sleeps until input arrives. The virtual clock ignores `fds` and jumps.
  virtual void sleep_until(Instant deadline, std::span<const int> fds) = 0;
};

}  // namespace kesta
