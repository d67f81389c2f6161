/*
 * Keeps monotonic time in now_ and derives the time of day from it by adding day_offset_ and
 * wrapping at midnight. Sleeping jumps now_ forward to the deadline.
 */
#include "testing/virtual/virtual_clock.h"

namespace kesta {

namespace {
constexpr Duration kDay = std::chrono::hours(24);

Duration since_midnight(TimeOfDay t) {
  return std::chrono::hours(t.hour) + std::chrono::minutes(t.minute) +
         std::chrono::seconds(t.second) + std::chrono::milliseconds(10 * t.hundredths);
}
}  // namespace

VirtualClock::VirtualClock(TimeOfDay start) : day_offset_(since_midnight(start)) {}

TimeOfDay VirtualClock::time_of_day() {
  using namespace std::chrono;
  Duration d = (day_offset_ + now_) % kDay;
  // % keeps the sign of the dividend, so a negative sum needs a day added.
  if (d < Duration::zero()) d += kDay;
  const auto total_hundredths = duration_cast<milliseconds>(d).count() / 10;
  return TimeOfDay{
      static_cast<int>(total_hundredths / 360000), static_cast<int>(total_hundredths / 6000 % 60),
      static_cast<int>(total_hundredths / 100 % 60), static_cast<int>(total_hundredths % 100)};
}

// Taking now_ off here cancels the now_ that time_of_day() adds.
void VirtualClock::set_time_of_day(TimeOfDay t) { day_offset_ = since_midnight(t) - now_; }

Woken VirtualClock::sleep_until(Instant deadline, std::span<const int> /*fds*/) {
  if (deadline == kNever) throw WaitsForEver();
  ++sleeps_;
  if (deadline > now_) {
    now_ = deadline;
    sleeps_in_place_ = 0;
  } else if (++sleeps_in_place_ > 100'000) {
    throw SpinsWithoutProgress();
  }
  return {};
}

}  // namespace kesta
