// Virtual time for tests: time moves only when the program sleeps, and then jumps straight to
// the deadline, so a demonstration of many minutes runs in milliseconds.
#pragma once

#include <stdexcept>

#include "platform/clock.h"

namespace kesta {

// Thrown when the program would sleep for ever in the virtual world: nothing scripted can
// happen any more (a test that forgot a key, a controller that never answers).
class WaitsForEver : public std::runtime_error {
 public:
  WaitsForEver() : std::runtime_error("the program waits for something that never comes") {}
};

// Thrown when the program keeps waking up without time moving on: something claims to be due
// now but never gets done.
class SpinsWithoutProgress : public std::runtime_error {
 public:
  SpinsWithoutProgress() : std::runtime_error("the program wakes again and again at one instant") {}
};

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(TimeOfDay start = {12, 0, 0, 0});

  TimeOfDay time_of_day() override;
  Instant now() override { return now_; }
  Woken sleep_until(Instant deadline, std::span<const int> fds) override;

  // Tests: move time on by hand, or set the wall clock as NTP or an operator would.
  void advance(Duration d) { now_ += d; }
  void set_time_of_day(TimeOfDay t);
  int sleeps() const { return sleeps_; }

 private:
  Instant now_{0};
  Duration day_offset_{0};  // time of day at now_ == 0, since midnight
  int sleeps_ = 0;
  int sleeps_in_place_ = 0;
};

}  // namespace kesta
