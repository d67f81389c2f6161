#include "driver/waits.h"

#include <gtest/gtest.h>

#include "testing/virtual_world.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct TargetCase {
  TimeOfDay start;
  int n;
  WaitTarget end;
};

class WaitTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(WaitTargetTest, CarriesFieldByFieldWithoutModulo24) {
  EXPECT_EQ(wait_target(GetParam().start, GetParam().n), GetParam().end);
}

// In the fourth case 95 + 66 = 161 leaves 61 and carries 1 into second 59, which becomes 0 and
// carries into minute 15, giving 10:16:00.61.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, WaitTargetTest,
                         testing::Values(TargetCase{{10, 15, 30, 50}, 200, {10, 15, 32, 56}},
                                         TargetCase{{12, 0, 0, 0}, 60, {12, 0, 0, 66}},
                                         TargetCase{{23, 59, 59, 90}, 200, {24, 0, 1, 96}},
                                         TargetCase{{10, 15, 59, 95}, 60, {10, 16, 0, 61}},
                                         TargetCase{{23, 59, 59, 50}, 60, {24, 0, 0, 16}},
                                         TargetCase{{23, 59, 58, 0}, 60, {23, 59, 58, 66}}));

// A wait's end as the time of day reads it, for waits that run without interruption.
struct EndCase {
  TimeOfDay start;
  void (Waits::*pause)();
  TimeOfDay end;
};

class WaitEndTest : public testing::TestWithParam<EndCase> {};

TEST_P(WaitEndTest, EndsAtTheFirstReadingAtOrPastTheEndTimeAndSleepsMeanwhile) {
  VirtualWorld world(GetParam().start);
  (world.waits.*GetParam().pause)();
  EXPECT_EQ(world.clock.time_of_day(), GetParam().end);
  // One sleep shows that the wait goes straight to its end time instead of waking at intervals to
  // look.
  EXPECT_EQ(world.clock.sleeps(), 1);
}

// Across midnight these ends differ from wait_target()'s: the clock reads 0:00:01.96 where the
// target holds hour 24.
INSTANTIATE_TEST_SUITE_P(
    Readings, WaitEndTest,
    testing::Values(EndCase{{10, 15, 30, 50}, &Waits::pause_long, {10, 15, 32, 56}},
                    EndCase{{12, 0, 0, 0}, &Waits::pause_short, {12, 0, 0, 66}},
                    EndCase{{12, 0, 0, 0}, &Waits::pause_mid, {12, 0, 1, 26}},
                    EndCase{{10, 15, 59, 95}, &Waits::pause_short, {10, 16, 0, 61}},
                    EndCase{{23, 59, 59, 90}, &Waits::pause_long, {0, 0, 1, 96}},
                    EndCase{{23, 59, 59, 50}, &Waits::pause_short, {0, 0, 0, 16}}));

// Sets the wall clock at a given moment, as NTP or an operator would.
class ClockSetter final : public Service {
 public:
  ClockSetter(VirtualClock& clock, Instant at, TimeOfDay to) : clock_(clock), at_(at), to_(to) {}
  void service(Instant now) override {
    // The time may be set only once: now stays past at_, so without done_ each later round would
    // set the clock again.
    if (!done_ && now >= at_) {
      clock_.set_time_of_day(to_);
      done_ = true;
    }
  }
  // Giving at_ as the deadline wakes the runtime in the middle of the pause; once the clock is
  // set, kNever leaves the rest of the sleep undisturbed.
  Instant next_deadline() override { return done_ ? kNever : at_; }

 private:
  VirtualClock& clock_;
  Instant at_;
  TimeOfDay to_;
  bool done_ = false;
};

TEST(WaitsTest, ClockSetBackOrForwardDuringAWaitNeitherStretchesNorCutsIt) {
  for (TimeOfDay to : {TimeOfDay{9, 0, 0, 0}, TimeOfDay{13, 0, 0, 0}}) {
    VirtualWorld world({10, 0, 0, 0});
    ClockSetter setter(world.clock, milliseconds(500), to);
    // The registration must outlive the pause, since dropping it takes the setter off the
    // runtime's list.
    const Runtime::Registration serviced = world.runtime.add_service(setter);
    world.waits.pause_long();
    // From 10:00 the clock jumps to 9:00 or 13:00 after 500 ms. A wait that read the time of day
    // again would run an hour too long or stop at the jump; both must end at 2060 ms.
    EXPECT_EQ(world.clock.now(), milliseconds(2060));
  }
}

// F1 bound to an action that lasts `length` of virtual time.
void bind_long_action(VirtualWorld& world, Duration length, Instant pressed_at) {
  // The length is captured by value because the action runs after this function has returned; the
  // world is captured by reference and must outlive the binding.
  world.console.bind_key(FunctionKey::kF1, [&world, length] { world.clock.advance(length); });
  world.console.arm_key(FunctionKey::kF1);
  world.terminal.press_at(pressed_at, {KeyCode::kF1, 0});
}

TEST(WaitsTest, ActionInsideAWaitRunsThereAndTheWaitGoesOnToTheSameEnd) {
  VirtualWorld world({12, 0, 0, 0});
  bind_long_action(world, milliseconds(300), milliseconds(200));
  world.waits.pause_mid();
  // The action covers 200 to 500 ms, well before the end, so the 1260 ms of the middle pause stay
  // as they are and 300 ms are not added.
  EXPECT_EQ(world.clock.now(), milliseconds(1260));
}

struct ResumedCase {
  const char* name;
  TimeOfDay start;
  Duration pressed_at;
  Duration action;
};

class ResumedWaitTest : public testing::TestWithParam<ResumedCase> {};

// The readings go on from where the wait started, so a wait resumed after a long action ends
// at the first poll, whatever the minute, the hour or midnight did meanwhile.
TEST_P(ResumedWaitTest, EndsAtTheFirstPollAfterTheAction) {
  VirtualWorld world(GetParam().start);
  bind_long_action(world, GetParam().action, GetParam().pressed_at);
  world.waits.pause_mid();
  // Each action here outlasts the 1260 ms pause, so the wait ends the moment the action does. In
  // the last case that is at 100 + 1920 = 2020 ms, which the time of day shows as 0:00:00.02, a
  // smaller reading than the end time 23:59:59.26.
  EXPECT_EQ(world.clock.now(), GetParam().pressed_at + GetParam().action);
}

INSTANTIATE_TEST_SUITE_P(
    LongActions, ResumedWaitTest,
    testing::Values(
        ResumedCase{"ThirtySecondPause", {12, 0, 0, 0}, milliseconds(500), seconds(30)},
        // Ends 59.5 s after the end time on a reading whose second equals the end second.
        ResumedCase{
            "SameSecondOfTheNextMinute", {12, 0, 0, 50}, milliseconds(100), milliseconds(60500)},
        ResumedCase{"SameMinuteOfTheNextHour", {12, 0, 0, 0}, milliseconds(100), seconds(3600)},
        ResumedCase{"AcrossMidnightWithALowEndHour",
                    {22, 0, 0, 0},
                    milliseconds(100),
                    std::chrono::hours(3)},
        ResumedCase{
            "MissedEndJustBeforeMidnight", {23, 59, 58, 0}, milliseconds(100), milliseconds(1920)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WaitsTest, ActionThatNeverReturnsAbandonsTheWait) {
  VirtualWorld world;
  // The exception passes out through the step boundary and the wait itself, as when F2 leaves a
  // section.
  world.console.bind_key(FunctionKey::kF2, [] { throw LeaveSection{}; });
  world.console.arm_key(FunctionKey::kF2);
  world.terminal.press_at(milliseconds(100), {KeyCode::kF2, 0});
  EXPECT_THROW(world.waits.pause_long(), LeaveSection);
  // The clock stops at the key press, so nothing of the remaining pause is slept through on the
  // way out.
  EXPECT_EQ(world.clock.now(), milliseconds(100));
}

TEST(WaitsTest, ConditionalWaitsAreMadeOnlyWithoutCts) {
  for (bool cts_used : {false, true}) {
    VirtualWorld world;
    world.open(cts_used);
    world.waits.pause_long_if_no_cts();
    world.waits.pause_mid_if_no_cts();
    world.waits.pause_short_if_no_cts();
    EXPECT_EQ(world.clock.now(), cts_used ? Instant{0} : milliseconds(2060 + 1260 + 660));
  }
}

}  // namespace
}  // namespace kesta
