// The system's clocks, and the one place where the real program sleeps.
#pragma once

#include <time.h>

#include <optional>
#include <span>

#include "platform/clock.h"

namespace kesta {

// CLOCK_MONOTONIC in nanoseconds: the time base of every Instant in the real world.
Instant monotonic_now();

// The ppoll() time-out for a sleep from `now` to `deadline`: none for kNever, zero for a
// deadline that has passed.
std::optional<timespec> poll_timeout(Instant deadline, Instant now);

// Local time from the system clock; sleeps in ppoll() so that a key, a serial byte or a signal
// ends the sleep early and a waiting program uses no CPU.
class PosixClock final : public Clock {
 public:
  TimeOfDay time_of_day() override;
  Instant now() override { return monotonic_now(); }
  void sleep_until(Instant deadline, std::span<const int> fds) override;
};

}  // namespace kesta
