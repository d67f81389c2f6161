#include "sections/scroll_wrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_traffic.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;
using testing::ElementsAreArray;

constexpr Key kF1{KeyCode::kF1, 0};
constexpr Key kF2{KeyCode::kF2, 0};

constexpr char kScrolling[] = "    Now SCROLLING characters";
constexpr char kWrapping[] = "    Now WRAPPING  characters";
constexpr char kF1ToWrap[] = "<F1> to Wrap        <F2> to End";
constexpr char kF1ToScroll[] = "<F1> to Scroll      <F2> to End";
constexpr char kF2ToEnd[] = "          <F2> to End";

// The two rows that name the mode, from column 20 on, without trailing blanks.
struct ModeRows {
  std::string row12;
  std::string row14;
  friend bool operator==(const ModeRows&, const ModeRows&) = default;
  friend std::ostream& operator<<(std::ostream& os, const ModeRows& r) {
    return os << "[" << r.row12 << "|" << r.row14 << "]";
  }
};

// Follows the test as it runs: counts the passes begun, keeps the last send, and notes the
// mode rows as each pass begins and as each wait ends.
class StreamProbe final : public TrafficObserver, public WaitObserver {
 public:
  explicit StreamProbe(const Console& console) : console_(console) {}
  void on_send(Instant, Form form, std::string_view bytes) override {
    last = bytes;
    if (form == Form::kByte && bytes == " ") {
      ++passes;
      at_pass.push_back(mode_rows());
    }
  }
  void on_receive(Instant, std::uint8_t) override {}
  void on_wait(Instant, int, Instant) override {
    at_wait.push_back(mode_rows());
    title_at_wait.push_back(from_column_20(10));
  }

  int passes = 0;
  std::string last;
  std::vector<ModeRows> at_pass;
  std::vector<ModeRows> at_wait;
  std::vector<std::string> title_at_wait;

 private:
  std::string from_column_20(int r) const {
    std::string s = console_.screen().row_text(r).substr(19);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  ModeRows mode_rows() const { return {from_column_20(12), from_column_20(14)}; }
  const Console& console_;
};

// The expected script, built in the order the test sends.
class Script {
 public:
  Script& start() {
    return add({"line:<ETX>", "line:I 0", "wait:206", "line:<ETX>", "line:M 0,07h", "byte:<EOT>"});
  }
  Script& codes(int first, int last) {
    for (int c = first; c <= last; ++c) s.push_back("byte:" + show_bytes(std::string(1, static_cast<char>(c))));
    return *this;
  }
  Script& passes(int n, const char* wait_after = nullptr) {
    for (int i = 0; i < n; ++i) {
      codes(32, 160);
      if (wait_after) s.push_back(wait_after);
    }
    return *this;
  }
  Script& to_wrapping() { return add({"line:<ETX>", "line:M 0,06h", "byte:<EOT>"}); }
  Script& to_scrolling() { return add({"line:<ETX>", "line:M 0,07h", "byte:<EOT>"}); }
  Script& ending(bool cts_used) {
    const std::vector<std::string> steps = ending_script(cts_used);
    s.insert(s.end(), steps.begin(), steps.end());
    return *this;
  }
  Script& add(std::initializer_list<const char*> items) {
    s.insert(s.end(), items.begin(), items.end());
    return *this;
  }
  std::vector<std::string> s;
};

class ScrollWrapTest : public testing::Test {
 protected:
  ScrollWrapTest() {
    world.link.add_observer(&probe);
    world.waits.add_observer(&probe);
    // Ends the stream should a scripted press never be seen, so that the script comparison
    // fails instead of the test running for ever. Every test ends well before it.
    world.terminal.press_at(milliseconds(60000), kF2);
  }

  std::optional<ProgramEnd> run(bool cts_used) {
    return world.run([&] {
      world.open(cts_used);
      world.demo.begin_section(7, "");
      scroll_wrap_test(world.demo);
    });
  }

  // Presses `key` while pass `pass` sends `code`. With CTS the stream never waits until the
  // transmit queue is full (after pass 4), so keys are seen only from then on, while a send
  // waits for room; the press is taken at the next step boundary.
  void press_in_pass(int pass, int code, Key key) {
    const std::string byte(1, static_cast<char>(code));
    world.terminal.press_when(
        [this, pass, byte] { return probe.passes == pass && probe.last == byte; }, key);
  }

  void expect_ended_normally(const std::optional<ProgramEnd>& end) {
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(world.trimmed_row(12), std::string(29, ' ') + " END OF LCD DEMO");
    EXPECT_FALSE(world.line.is_open());
  }

  VirtualWorld world;
  StreamProbe probe{world.console};
};

// Without CTS: a pause after every pass, a switch after every fifth. F1 is off and changes
// nothing, whenever it is pressed.
class ScrollWrapNoCtsTest : public ScrollWrapTest, public testing::WithParamInterface<bool> {};

TEST_P(ScrollWrapNoCtsTest, SwitchesAfterEveryFifthPassUntilF2) {
  if (GetParam()) {
    for (int ms : {1000, 2500, 5000, 8000}) world.terminal.press_at(milliseconds(ms), kF1);
  }
  // Pass k's pause runs from 2.06 + 0.66 (k - 1) seconds: this falls in the pause of pass 12.
  const Instant f2_at = milliseconds(2060 + 660 * 11 + 300);
  world.terminal.press_at(f2_at, kF2);
  const auto end = run(false);
  expect_ended_normally(end);

  Script expected;
  expected.start().passes(5, "wait:66").to_wrapping().passes(5, "wait:66").to_scrolling();
  expected.passes(1, "wait:66").passes(1).ending(false);
  EXPECT_THAT(world.log.script(), ElementsAreArray(expected.s));
  // The pause of pass 12 was left where it stood: the ending began at the press.
  const std::vector<LogEntry>& e = world.log.entries();
  const std::size_t first_of_ending = e.size() - Script().ending(false).s.size();
  EXPECT_EQ(e[first_of_ending].at, f2_at);

  // Waits 1 to 5 are the pauses of passes 1 to 5 (wait 0 is the start's pause_long).
  ASSERT_GE(probe.at_wait.size(), 12u);
  for (int w = 1; w <= 11; ++w) {
    const ModeRows want = w <= 5    ? ModeRows{kScrolling, ""}
                          : w <= 10 ? ModeRows{kWrapping, kF2ToEnd}
                                    : ModeRows{kScrolling, kF2ToEnd};
    EXPECT_EQ(probe.at_wait[w], want) << "wait " << w;
    EXPECT_EQ(probe.title_at_wait[w], "Test PL790 Scroll/Wrap Functions");
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutF1, ScrollWrapNoCtsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "WithF1" : "WithoutF1";
                         });

TEST_F(ScrollWrapTest, EveryPassSendsTheCodes32To160AsSingleBytes) {
  // Taken at the boundary of the next send, the first byte of pass 7.
  press_in_pass(6, 160, kF2);
  expect_ended_normally(run(true));
  const std::string wire = world.wire.text();
  std::string passes;
  for (int p = 0; p < 6; ++p) {
    for (int c = 32; c <= 160; ++c) passes += static_cast<char>(c);
  }
  const std::string start = "\x03\rI 0\r\x03\rM 0,07h\r\x04";
  EXPECT_EQ(wire.substr(0, start.size()), start);
  EXPECT_EQ(wire.substr(start.size(), passes.size()), passes);
  EXPECT_EQ(wire.substr(start.size() + passes.size(), 6), "\x03V 0\r/");
}

TEST_F(ScrollWrapTest, WithCtsTheModeStaysUntilF2EndsThePassMidway) {
  press_in_pass(9, 'P', kF2);
  const auto end = run(true);
  expect_ended_normally(end);

  Script expected;
  expected.start().passes(8).codes(32, 'P').ending(true);
  EXPECT_THAT(world.log.script(), ElementsAreArray(expected.s));
  EXPECT_NE(world.wire.text().find("NOP\x03V 0\r/I 2\r"), std::string::npos);
  ASSERT_EQ(probe.at_pass.size(), 9u);
  for (const ModeRows& rows : probe.at_pass) EXPECT_EQ(rows, (ModeRows{kScrolling, kF1ToWrap}));
}

TEST_F(ScrollWrapTest, F1SwitchesBetweenTwoBytesOfAPass) {
  press_in_pass(6, 'P', kF1);
  press_in_pass(9, 'P', kF1);
  press_in_pass(11, 'A', kF2);
  expect_ended_normally(run(true));

  Script expected;
  expected.start().passes(5).codes(32, 'P').to_wrapping().codes('Q', 160).passes(2);
  expected.codes(32, 'P').to_scrolling().codes('Q', 160).passes(1).codes(32, 'A').ending(true);
  EXPECT_THAT(world.log.script(), ElementsAreArray(expected.s));
  ASSERT_EQ(probe.at_pass.size(), 11u);
  for (int p = 1; p <= 11; ++p) {
    const ModeRows want =
        p >= 7 && p <= 9 ? ModeRows{kWrapping, kF1ToScroll} : ModeRows{kScrolling, kF1ToWrap};
    EXPECT_EQ(probe.at_pass[p - 1], want) << "pass " << p;
  }
}

TEST_F(ScrollWrapTest, F1DuringASwitchRunsASecondSwitchNestedInTheFirst) {
  press_in_pass(6, 'P', kF1);
  // Seen while the first switch sends its mode command: F1 is held then.
  world.terminal.press_when([this] { return probe.last == "M 0,06h\r"; }, kF1);
  press_in_pass(8, 'A', kF2);
  expect_ended_normally(run(true));

  Script expected;
  expected.start().passes(5).codes(32, 'P').to_wrapping().to_scrolling().codes('Q', 160);
  expected.passes(1).codes(32, 'A').ending(true);
  EXPECT_THAT(world.log.script(), ElementsAreArray(expected.s));
  // The controller is back in its first mode and row 12 says so; row 14 keeps what the first
  // switch wrote last.
  ASSERT_EQ(probe.at_pass.size(), 8u);
  EXPECT_EQ(probe.at_pass[6], (ModeRows{kScrolling, kF1ToScroll}));
  EXPECT_EQ(probe.at_pass[7], (ModeRows{kScrolling, kF1ToScroll}));
}

TEST_F(ScrollWrapTest, F2DuringASwitchEndsTheTestAsSoonAsTheSwitchArmsItAgain) {
  press_in_pass(6, 'P', kF1);
  // Seen while the switch sends its mode command: F2 is held then.
  world.terminal.press_when([this] { return probe.last == "M 0,06h\r"; }, kF2);
  expect_ended_normally(run(true));

  // Not one more byte of the pass between the switch and the ending.
  Script expected;
  expected.start().passes(5).codes(32, 'P').to_wrapping().ending(true);
  EXPECT_THAT(world.log.script(), ElementsAreArray(expected.s));
}

struct StartCase {
  const char* name;
  bool cts_low_after_the_pause;  // holds the first line after the pause until 3 s
  std::vector<std::string> start;
  friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class ScrollWrapStartTest : public ScrollWrapTest, public testing::WithParamInterface<StartCase> {};

TEST_P(ScrollWrapStartTest, F1DuringTheStartSwitchesAndTheModeCommandFollowsIt) {
  if (GetParam().cts_low_after_the_pause) {
    world.wire.set_cts_at(milliseconds(1500), false);
    world.wire.set_cts_at(milliseconds(3000), true);
  }
  world.terminal.press_at(milliseconds(GetParam().cts_low_after_the_pause ? 2500 : 1000), kF1);
  press_in_pass(6, 'A', kF2);
  expect_ended_normally(run(true));

  Script expected;
  expected.s = GetParam().start;
  expected.passes(5).codes(32, 'A').ending(true);
  EXPECT_THAT(world.log.script(), ElementsAreArray(expected.s));
  ASSERT_FALSE(probe.at_pass.empty());
  EXPECT_EQ(probe.at_pass[0], (ModeRows{kWrapping, kF1ToScroll}));
}

INSTANTIATE_TEST_SUITE_P(
    Presses, ScrollWrapStartTest,
    testing::Values(
        // Taken in the pause: the switch's lines come before the wait ends.
        StartCase{"InThePause",
                  false,
                  {"line:<ETX>", "line:I 0", "line:<ETX>", "line:M 0,06h", "byte:<EOT>", "wait:206",
                   "line:<ETX>", "line:M 0,06h", "byte:<EOT>"}},
        // Seen while the line before the mode command waits for CTS: taken before the command
        // is chosen, so the controller ends up in the mode the screen names.
        StartCase{"BeforeTheModeCommand",
                  true,
                  {"line:<ETX>", "line:I 0", "wait:206", "line:<ETX>", "line:<ETX>", "line:M 0,06h",
                   "byte:<EOT>", "line:M 0,06h", "byte:<EOT>"}}),
    [](const testing::TestParamInfo<StartCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(ScrollWrapTest, F1DuringTheEndingSwitchesAndTheEndingGoesOn) {
  press_in_pass(6, 'A', kF2);
  world.terminal.press_when([this] { return probe.last == "/I 2\r"; }, kF1);
  expect_ended_normally(run(true));

  Script expected;
  expected.start().passes(5).codes(32, 'A');
  expected.add({"byte:<ETX>", "line:V 0", "line:/I 2"}).to_wrapping();
  expected.add({"wait:206", "line:I 1", "line:V 97h", "wait:126", "byte:<ETX>", "line:I 2",
                "wait:126", "line:<EOT>", "line:  THE END", "byte:<ETX>", "line:C 1,1",
                "wait:206"});
  EXPECT_THAT(world.log.script(), ElementsAreArray(expected.s));
}

}  // namespace
}  // namespace kesta
