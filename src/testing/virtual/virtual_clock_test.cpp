/*
 * Checks that the time of day follows virtual time, that setting it leaves now() alone, and that
 * sleeping only moves forward.
 */
#include "testing/virtual/virtual_clock.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

using std::chrono::milliseconds;

TEST(VirtualClockTest, TimeOfDayFollowsVirtualTimeAcrossMidnight) {
  VirtualClock clock({23, 59, 59, 90});
  EXPECT_EQ(clock.time_of_day(), (TimeOfDay{23, 59, 59, 90}));
  // 900 ms plus 95 ms is 995 ms, which is cut down to 99 hundredths; the next 5 ms reach midnight.
  clock.advance(milliseconds(95));
  EXPECT_EQ(clock.time_of_day(), (TimeOfDay{23, 59, 59, 99}));
  clock.advance(milliseconds(5));
  EXPECT_EQ(clock.time_of_day(), (TimeOfDay{0, 0, 0, 0}));
  clock.advance(milliseconds(1960));
  EXPECT_EQ(clock.time_of_day(), (TimeOfDay{0, 0, 1, 96}));
}

TEST(VirtualClockTest, SettingTheWallClockLeavesMonotonicTimeAlone) {
  VirtualClock clock({10, 0, 0, 0});
  clock.advance(milliseconds(500));
  clock.set_time_of_day({9, 0, 0, 0});
  EXPECT_EQ(clock.now(), milliseconds(500));
  EXPECT_EQ(clock.time_of_day(), (TimeOfDay{9, 0, 0, 0}));
}

TEST(VirtualClockTest, SleepJumpsToTheDeadlineAndNeverBackwards) {
  VirtualClock clock;
  clock.sleep_until(milliseconds(30), {});
  EXPECT_EQ(clock.now(), milliseconds(30));
  // A deadline already past returns at once and leaves the time at 30 ms.
  clock.sleep_until(milliseconds(10), {});
  EXPECT_EQ(clock.now(), milliseconds(30));
  EXPECT_THROW(clock.sleep_until(kNever, {}), WaitsForEver);
}

}  // namespace
}  // namespace kesta
