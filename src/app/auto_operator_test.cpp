/*
 * Checks which keys the auto operator presses and at what virtual time, with no real waiting. A
 * test fills cells with put(), hands them over with show() and, for an input line, shows the input
 * cursor after that, because the answer depends on the row just drawn. It then moves the clock, by
 * hand or with run_to_next_key(), and collects the keys with keys_now(). The cells last from one
 * show() to the next, so a test clears them when the screen is to change.
 */
#include "app/auto_operator.h"

#include <gtest/gtest.h>

#include <functional>

#include "console/console.h"
#include "driver/demo.h"
#include "testing/virtual/virtual_clock.h"
#include "testing/virtual/virtual_terminal.h"
#include "sections/lcd6_viewports.h"
#include "sections/scroll_wrap.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

constexpr Key kEnter{KeyCode::kEnter, 0};
constexpr Key kF1{KeyCode::kF1, 0};
constexpr Key kF2{KeyCode::kF2, 0};

// The auto operator in front of a scripted keyboard, with a screen the test draws by hand.
class AutoOperatorTest : public testing::Test {
 protected:
  // Starts the auto operator with the answers `set` gives.
  void start(const std::function<void(AutoAnswers&)>& set) {
    AutoAnswers answers;
    set(answers);
    op.emplace(keyboard, clock, std::move(answers));
  }
  // Row and column count from 1. Only the test's cells change here; the auto operator sees them at
  // the next show().
  void put(int row, int column, std::string_view text) {
    for (char c : text) cells[row - 1][column++ - 1].ch = c;
  }
  void show(int cursor_row, int cursor_column = 1) { op->draw(cells, cursor_row, cursor_column); }
  // Every key due now.
  std::vector<Key> keys_now() {
    // Ends because a key handed out is either removed or planned for a later time, and the clock
    // stands still meanwhile.
    std::vector<Key> keys;
    while (auto k = op->read_key()) keys.push_back(*k);
    return keys;
  }
  // Lets virtual time run to the next key the auto operator means to press.
  void run_to_next_key() {
    // Nothing planned would mean advancing to kNever. The assertion leaves only this helper, not
    // the test that called it.
    ASSERT_NE(op->next_key_time(), kNever);
    clock.advance(op->next_key_time() - clock.now());
  }

  // The clock and keyboard are declared before op, which keeps references to them, so they are
  // destroyed after it.
  VirtualClock clock;
  VirtualTerminal keyboard{clock};
  std::optional<AutoOperator> op;
  ScreenCells cells{};
};

TEST_F(AutoOperatorTest, TypesTheCtsAnswerAtOnceAndLeavesTheRestToTheOperatorWithoutAuto) {
  start([](AutoAnswers& a) { a.cts_used = false; });
  put(5, 15, "Is the PL790 CTS used?       [Y]");
  // The question starts in column 15 and its '[' falls in column 44, so the cursor stands on the
  // Y.
  show(5, 45);
  op->show_input_cursor(true);
  EXPECT_EQ(keys_now(), (std::vector<Key>{Key::character('N'), kEnter}));
  op->show_input_cursor(false);
  // An end-of-section prompt: nobody but the operator answers it.
  cells = {};
  put(22, 1, "End of LCD1: Box,Text,Bargraph.   <F2> to quit");
  put(25, 35, "<CR> to continue");
  show(24);
  op->show_input_cursor(true);
  EXPECT_EQ(op->next_key_time(), kNever);
  EXPECT_TRUE(keys_now().empty());
}

TEST_F(AutoOperatorTest, PromptsAreAnsweredAfterTheDelayAndTheRangeAtOnce) {
  start([](AutoAnswers& a) {
    a.prompt_delay = 2s;
    a.range = ViewportRange{"250", "-1.5"};
  });
  put(24, 1, "End of LCD5: Special Fonts.       <F2> to quit");
  show(24);
  op->show_input_cursor(true);
  EXPECT_TRUE(keys_now().empty());
  EXPECT_EQ(op->next_key_time(), clock.now() + 2s);
  // One millisecond short of the 2 s nothing is due; at exactly 2 s the key is, since a time equal
  // to now counts.
  clock.advance(1999ms);
  EXPECT_TRUE(keys_now().empty());
  clock.advance(1ms);
  EXPECT_EQ(keys_now(), std::vector<Key>{kEnter});
  op->show_input_cursor(false);

  cells = {};
  put(8, 20, kStartValueRow);
  put(9, 20, kEndValueRow);
  // The values drawn here do not affect the match, which stops at the bracket.
  put(8, 33, "  0");
  put(9, 33, "255");
  show(8, 33);
  op->show_input_cursor(true);
  EXPECT_EQ(keys_now(), (std::vector<Key>{Key::character('2'), Key::character('5'),
                                          Key::character('0'), kEnter}));
  op->show_input_cursor(false);
  show(9, 33);
  op->show_input_cursor(true);
  // The same two rows are on the screen as before; the cursor's row alone picks the end value.
  EXPECT_EQ(keys_now(), (std::vector<Key>{Key::character('-'), Key::character('1'),
                                          Key::character('.'), Key::character('5'), kEnter}));
}

TEST_F(AutoOperatorTest, TheOperatorsKeysComeFirstAndAnAnswerGoesWithItsLine) {
  start([](AutoAnswers& a) { a.prompt_delay = 3s; });
  put(24, 1, "End of LCD1: Box,Text,Bargraph.   <F2> to quit");
  show(24);
  op->show_input_cursor(true);
  keyboard.type_at(clock.now() + 1s, "x");
  keyboard.press_at(clock.now() + 1s, kEnter);
  // Stops at 1 s, the operator's keys, since next_key_time() takes the earliest of both sources
  // and the planned Enter is due at 3 s.
  run_to_next_key();
  EXPECT_EQ(keys_now(), (std::vector<Key>{Key::character('x'), kEnter}));
  // The operator's Enter ended the line; the auto operator's Enter is not kept for the next.
  op->show_input_cursor(false);
  EXPECT_EQ(op->next_key_time(), kNever);
  op->show_input_cursor(true);
  // The clock stands at 1 s, so the new Enter is due at 4 s; one kept from the first line would
  // show as 3 s.
  EXPECT_EQ(op->next_key_time(), clock.now() + 3s);
}

TEST_F(AutoOperatorTest, F1WhileTheScrollTestOffersItThenF2) {
  start([](AutoAnswers& a) {
    // Even a delay of 0 s has to be given: without one, look() does not follow the scroll test at
    // all.
    a.prompt_delay = 0s;
    a.scroll_time = 2500ms;
    a.switch_every = 1s;
  });
  put(10, 20, kScrollWrapTitle);
  put(12, 20, "    Now SCROLLING characters    ");
  put(14, 20, "<F1> to Wrap        <F2> to End");
  const Instant shown = clock.now();
  show(15);
  run_to_next_key();
  EXPECT_EQ(clock.now(), shown + 1s);
  EXPECT_EQ(keys_now(), std::vector<Key>{kF1});
  // Without CTS the test offers no F1: the second one is not pressed.
  put(14, 20, "          <F2> to End          ");
  show(15);
  run_to_next_key();
  EXPECT_EQ(clock.now(), shown + 2s);
  // The 2 s switch is used up without a key, and the next, at 3 s, is dropped because F2 comes at
  // 2.5 s.
  EXPECT_TRUE(keys_now().empty());
  run_to_next_key();
  EXPECT_EQ(clock.now(), shown + 2500ms);
  EXPECT_EQ(keys_now(), std::vector<Key>{kF2});
  // The title is still on the screen, but F2 is not planned again until the test has gone and come
  // back.
  EXPECT_EQ(op->next_key_time(), kNever);
  // The ending clears the screen; a later scroll test is timed from its own start.
  cells = {};
  // This blank draw is what marks the first test as over; without it the next title would count as
  // the same test and get no times.
  show(1);
  clock.advance(10s);
  put(10, 20, kScrollWrapTitle);
  const Instant again = clock.now();
  show(15);
  std::vector<Key> keys;
  // Row 14 is left empty, so the switches at 1 s and 2 s give no key and the loop goes on to F2.
  while (keys.empty()) {
    run_to_next_key();
    keys = keys_now();
  }
  EXPECT_EQ(clock.now(), again + 2500ms);
  EXPECT_EQ(keys, std::vector<Key>{kF2});
}

TEST_F(AutoOperatorTest, HitAnyKeyIsAnsweredOnceItCouldBeReadAndAgainWhileItStands) {
  start([](AutoAnswers& a) { a.prompt_delay = 0s; });
  put(3, 1, "Device unavailable in module KESTA    at address 0000:0003");
  put(5, 1, kHitAnyKey);
  const Instant shown = clock.now();
  // The input cursor is never shown here; while a line is asked for, the message would not be
  // answered.
  show(5, 32);
  run_to_next_key();
  EXPECT_EQ(clock.now(), shown + 1s);
  EXPECT_EQ(keys_now(), std::vector<Key>{kEnter});
  run_to_next_key();
  EXPECT_EQ(clock.now(), shown + 2s);
  EXPECT_EQ(keys_now(), std::vector<Key>{kEnter});
  // Gone from the screen: no more keys.
  cells = {};
  show(6);
  EXPECT_EQ(op->next_key_time(), kNever);
}

TEST_F(AutoOperatorTest, OnlyTheOptionsThatAskForItMakeAnAutoOperator) {
  Options o;
  EXPECT_FALSE(auto_answers(o).has_value());
  o.scroll_time = 5s;
  EXPECT_FALSE(auto_answers(o).has_value());
  o.range = ViewportRange{"0", "3"};
  ASSERT_TRUE(auto_answers(o).has_value());
  // A range alone makes an auto operator, but one that leaves the other prompts to the person at
  // the keyboard.
  EXPECT_FALSE(auto_answers(o)->prompt_delay.has_value());
  o.auto_delay = 1500ms;
  o.switch_every = 250ms;
  const AutoAnswers a = *auto_answers(o);
  EXPECT_EQ(a.prompt_delay, Duration(1500ms));
  EXPECT_EQ(a.scroll_time, Duration(5s));
  EXPECT_EQ(a.switch_every, Duration(250ms));
  EXPECT_EQ(a.range, (ViewportRange{"0", "3"}));
}

}  // namespace
}  // namespace kesta
