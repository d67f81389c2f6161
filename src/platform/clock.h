// The machine's clocks and the place where the program sleeps.
#pragma once

#include <chrono>
#include <cstddef>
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

// What a sleep saw on the descriptors it watched: bit i stands for the i-th descriptor.
struct Woken {
  std::uint64_t ready = 0;  // input waits, or the descriptor has ended
  std::uint64_t ended = 0;  // a hang-up or an error
  bool is_ready(std::size_t i) const { return i < 64 && ((ready >> i) & 1) != 0; }
  bool has_ended(std::size_t i) const { return i < 64 && ((ended >> i) & 1) != 0; }
};

// Interface to time and to sleeping. Abstract so that tests run the whole demonstration in
// virtual time, where a wait costs nothing and time jumps to the next thing that can happen.
// The real implementation is PosixClock; the test one is VirtualClock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay time_of_day() = 0;
  virtual Instant now() = 0;
  // Sleeps until `deadline` or until one of `fds` (at most 64) has input or ends; may return
  // early (a signal). kNever sleeps until input arrives. Says which descriptors woke it. The
  // virtual clock has no descriptors to watch: it ignores `fds` and jumps.
  virtual Woken sleep_until(Instant deadline, std::span<const int> fds) = 0;
  // The same for a deadline that may be met a little late (soft_slip of the sleep's length)
  // without effect: a line's refill, which the bytes still queued cover. It costs no more
  // than the sleep itself; a clock that has nothing cheaper sleeps as sleep_until does.
  virtual Woken sleep_until_soft(Instant deadline, std::span<const int> fds) {
    return sleep_until(deadline, fds);
  }
};

// How late a soft sleep of `length` may end: poll's own time-out runs late by a thousandth
// of its length, and a woken thread may wait a little for its core.
constexpr Duration soft_slip(Duration length) {
  return length / 1000 + std::chrono::microseconds(50);
}

}  // namespace kesta
