#include "driver/waits.h"

namespace kesta {

namespace {
constexpr Duration kHundredth = std::chrono::milliseconds(10);

long long in_hundredths(int hour, int minute, int second, int hundredths) {
  return ((static_cast<long long>(hour) * 60 + minute) * 60 + second) * 100 + hundredths;
}
}  // namespace

// From 23:59:59.90 with n = 200, 90 + 206 = 296 leaves 96 and carries 2, and the carries run on to
// 24:00:01.96. Keeping hour 24 makes end minus start 206; hour 0 would make it negative and end
// the wait at once.
WaitTarget wait_target(TimeOfDay start, int n) {
  WaitTarget t;
  t.hundredths = start.hundredths + n + 6;
  int k = t.hundredths / 100;
  t.hundredths %= 100;
  t.second = start.second + k;
  k = t.second / 60;
  t.second %= 60;
  t.minute = start.minute + k;
  k = t.minute / 60;
  t.minute %= 60;
  t.hour = start.hour + k;
  return t;
}

void Waits::wait_hundredths(int n, bool breakable) {
  steps_.step_boundary();
  Runtime& runtime = steps_.runtime();
  const TimeOfDay start = runtime.clock().time_of_day();
  const Instant start_instant = runtime.now();
  const WaitTarget target = wait_target(start, n);
  const long long elapsed_to_end =
      in_hundredths(target.hour, target.minute, target.second, target.hundredths) -
      in_hundredths(start.hour, start.minute, start.second, start.hundredths);
  const Instant end = start_instant + elapsed_to_end * kHundredth;
  for (;;) {
    steps_.step_boundary();
    // The reading of this poll, in hundredths since the start, is at or past the end time.
    if ((runtime.now() - start_instant) / kHundredth >= elapsed_to_end) break;
    runtime.wait_until(end, [this, breakable] {
      if (breakable) steps_.check_break();
      return steps_.event_due();
    });
  }
  for (WaitObserver* o : observers_) o->on_wait(start_instant, n + 6, runtime.now());
}

}  // namespace kesta
