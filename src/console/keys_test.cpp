/*
 * Checks the key states and the event queue of KeyEvents without a console. A table covers arm,
 * hold and disarm from each state, and separate tests cover what a handler may do to its own key
 * while it runs. Calls to take_event stand for step boundaries, so a handler's run count shows
 * whether a press was queued, remembered or dropped.
 */
#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace kesta {
namespace {

constexpr FunctionKey F1 = FunctionKey::kF1;

enum class State { kOff, kArmed, kHeld };

// held is tested first because hold_key leaves armed set: an armed key that is then held has both
// flags and counts as held.
State state_of(const KeyRecord& r) {
  if (r.held) return State::kHeld;
  return r.armed ? State::kArmed : State::kOff;
}

// One row of the state table: a starting state, an operation, the state it must lead to and the
// handler runs that follow.
struct Transition {
  const char* name;
  State from;
  bool pressed_before;
  void (KeyEvents::*op)(FunctionKey);
  State to;
  int handler_runs;  // after the operation, at the next step boundary
};

class KeyTransitionTest : public testing::TestWithParam<Transition> {};

// Brings a key into `state`, optionally with a press remembered in that state.
void enter(KeyEvents& keys, State state, bool pressed) {
  if (state == State::kArmed) keys.arm_key(F1);
  if (state == State::kHeld) keys.hold_key(F1);
  // Pressed only after the state is set, since a key that is off refuses the press and remembers
  // nothing.
  if (pressed) keys.press(F1);
}

TEST_P(KeyTransitionTest, FollowsTheStateTable) {
  const Transition& t = GetParam();
  KeyEvents keys;
  int runs = 0;
  keys.bind_key(F1, [&] { ++runs; });
  enter(keys, t.from, t.pressed_before);
  (keys.*t.op)(F1);
  EXPECT_EQ(state_of(keys.record(F1)), t.to);
  keys.take_event();
  EXPECT_EQ(runs, t.handler_runs);
}

// In the rows that hold a key, zero runs does not mean the press is lost; it stays remembered, as
// the row that arms from held shows. After a disarm it is gone. The last argument names each case
// after its row.
INSTANTIATE_TEST_SUITE_P(
    StateTable, KeyTransitionTest,
    testing::Values(
        Transition{"ArmFromOff", State::kOff, false, &KeyEvents::arm_key, State::kArmed, 0},
        Transition{"ArmFromArmedQueuedPressRuns", State::kArmed, true, &KeyEvents::arm_key,
                   State::kArmed, 1},
        Transition{"ArmFromHeldTakesRememberedPress", State::kHeld, true, &KeyEvents::arm_key,
                   State::kArmed, 1},
        Transition{"HoldFromOff", State::kOff, false, &KeyEvents::hold_key, State::kHeld, 0},
        Transition{"HoldFromArmedPutsQueuedPressBack", State::kArmed, true, &KeyEvents::hold_key,
                   State::kHeld, 0},
        Transition{"HoldFromHeld", State::kHeld, true, &KeyEvents::hold_key, State::kHeld, 0},
        Transition{"DisarmFromOff", State::kOff, false, &KeyEvents::disarm_key, State::kOff, 0},
        Transition{"DisarmFromArmedDropsPress", State::kArmed, true, &KeyEvents::disarm_key,
                   State::kOff, 0},
        Transition{"DisarmFromHeldDropsPress", State::kHeld, true, &KeyEvents::disarm_key,
                   State::kOff, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The refused press leaves no flag behind, so arming the key later finds nothing to queue.
TEST(KeyEventsTest, PressOfAnOffKeyIsAnOrdinaryKeystrokeAndNeverAnEvent) {
  KeyEvents keys;
  int runs = 0;
  keys.bind_key(F1, [&] { ++runs; });
  EXPECT_FALSE(keys.press(F1));
  keys.arm_key(F1);
  keys.take_event();
  EXPECT_EQ(runs, 0);
}

// Both presses set the same flag, so arming queues one event and the second take_event finds the
// queue empty.
TEST(KeyEventsTest, TwoPressesWhileHeldThenArmRunTheHandlerOnce) {
  KeyEvents keys;
  int runs = 0;
  keys.bind_key(F1, [&] { ++runs; });
  keys.hold_key(F1);
  EXPECT_TRUE(keys.press(F1));
  EXPECT_TRUE(keys.press(F1));
  keys.arm_key(F1);
  keys.take_event();
  keys.take_event();
  EXPECT_EQ(runs, 1);
}

TEST(KeyEventsTest, HeldPressDroppedByDisarmDoesNotComeBackWithArm) {
  KeyEvents keys;
  int runs = 0;
  keys.bind_key(F1, [&] { ++runs; });
  keys.hold_key(F1);
  keys.press(F1);
  keys.disarm_key(F1);
  keys.arm_key(F1);
  keys.take_event();
  EXPECT_EQ(runs, 0);
}

// The press is accepted but cannot be queued without a handler; bind_key looks at the remembered
// presses again and queues it.
TEST(KeyEventsTest, ArmedKeyWithoutHandlerRemembersThePressUntilOneIsBound) {
  KeyEvents keys;
  keys.arm_key(F1);
  keys.press(F1);
  EXPECT_FALSE(keys.event_due());
  int runs = 0;
  keys.bind_key(F1, [&] { ++runs; });
  keys.take_event();
  EXPECT_EQ(runs, 1);
}

// The press in the first run is only remembered, so the inner take_event does nothing. It is
// queued when the handler returns, and the trace shows two runs side by side.
TEST(KeyEventsTest, PressDuringOwnHandlerRunsAgainAfterItReturnsNotInside) {
  KeyEvents keys;
  std::string trace;
  int runs = 0;
  keys.bind_key(F1, [&] {
    ++runs;
    trace += "(";
    if (runs == 1) keys.press(F1);
    keys.take_event();  // a step boundary inside the handler: the key is held
    trace += ")";
  });
  keys.arm_key(F1);
  keys.press(F1);
  keys.take_event();
  EXPECT_TRUE(keys.event_due());
  keys.take_event();
  EXPECT_EQ(trace, "()()");
}

// Arming inside the handler lifts the hold, so the press is queued at once and the inner
// take_event starts run 2 before run 1 has closed its bracket.
TEST(KeyEventsTest, HandlerThatArmsItsOwnKeyRunsNestedOnAPressAfterThat) {
  KeyEvents keys;
  std::string trace;
  int runs = 0;
  keys.bind_key(F1, [&] {
    const int me = ++runs;
    trace += "(" + std::to_string(me);
    keys.arm_key(F1);
    if (me == 1) keys.press(F1);
    keys.take_event();  // the next step boundary, inside this run
    trace += ")";
  });
  keys.arm_key(F1);
  keys.press(F1);
  keys.take_event();
  EXPECT_EQ(trace, "(1(2))");
  EXPECT_FALSE(keys.event_due());
}

// The key is still armed when the handler returns, so take_event lifts the hold whoever set it.
TEST(KeyEventsTest, HoldByTheHandlerOnItsOwnKeyEndsWithItsReturn) {
  KeyEvents keys;
  keys.bind_key(F1, [&] { keys.hold_key(F1); });
  keys.arm_key(F1);
  keys.press(F1);
  keys.take_event();
  EXPECT_EQ(state_of(keys.record(F1)), State::kArmed);
}

// With armed cleared, take_event skips its re-arming step on return.
TEST(KeyEventsTest, DisarmByTheHandlerOnItsOwnKeyOutlastsItsReturn) {
  KeyEvents keys;
  keys.bind_key(F1, [&] { keys.disarm_key(F1); });
  keys.arm_key(F1);
  keys.press(F1);
  keys.take_event();
  EXPECT_EQ(state_of(keys.record(F1)), State::kOff);
  EXPECT_FALSE(keys.press(F1));  // an ordinary keystroke now
}

// Each press is queued as it happens, so the order of pressing decides and not the order of the
// enum.
TEST(KeyEventsTest, TwoKeysPressedBeforeABoundaryRunInTheOrderPressed) {
  KeyEvents keys;
  std::string order;
  keys.bind_key(FunctionKey::kF1, [&] { order += "1"; });
  keys.bind_key(FunctionKey::kF2, [&] { order += "2"; });
  keys.arm_key(FunctionKey::kF1);
  keys.arm_key(FunctionKey::kF2);
  keys.press(FunctionKey::kF2);
  keys.press(FunctionKey::kF1);
  while (keys.event_due()) keys.take_event();
  EXPECT_EQ(order, "21");
}

// The exception skips the code that lifts the hold. A later press is therefore remembered but
// never becomes due until the key is armed again.
TEST(KeyEventsTest, HandlerThatNeverReturnsLeavesItsKeyHeld) {
  KeyEvents keys;
  keys.bind_key(F1, [] { throw 1; });
  keys.arm_key(F1);
  keys.press(F1);
  EXPECT_THROW(keys.take_event(), int);
  EXPECT_EQ(state_of(keys.record(F1)), State::kHeld);
  EXPECT_TRUE(keys.press(F1));
  EXPECT_FALSE(keys.event_due());
}

}  // namespace
}  // namespace kesta
