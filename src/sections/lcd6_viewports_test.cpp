#include "sections/lcd6_viewports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sections/scroll_wrap.h"
#include "testing/case_names.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;
using testing::ElementsAreArray;

constexpr char kEndText[] = "End of LCD6: Viewports.           <F2> to quit";
constexpr Key kF1{KeyCode::kF1, 0};
constexpr Key kF2{KeyCode::kF2, 0};
constexpr Key kEnter{KeyCode::kEnter, 0};
constexpr Duration kRowTime = milliseconds(1260);

// The eight items of one row of the walk.
std::vector<std::string> row_script(const std::string& viewport_text) {
  return {"byte:<ETX>", "line:" + viewport_text,  "byte:<EOT>", "text:" + viewport_text, "wait:126",
          "byte:<ETX>", "line:/" + viewport_text, "line:I 1"};
}

std::vector<std::string> walk_script(const std::vector<std::string>& viewport_texts) {
  std::vector<std::string> s;
  for (const std::string& t : viewport_texts) {
    const std::vector<std::string> row = row_script(t);
    s.insert(s.end(), row.begin(), row.end());
  }
  return s;
}

// "V 60" to "V 70" for whole numbers from `first` to `last`.
std::vector<std::string> whole_texts(int first, int last) {
  std::vector<std::string> texts;
  for (int n = first; n <= last; ++n) texts.push_back("V " + std::to_string(n));
  return texts;
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Records the table row (row 15) at the end of every wait, as it stood during that row's
// pause.
class TableRowAtWaits final : public WaitObserver {
 public:
  explicit TableRowAtWaits(const Console& console) : console_(console) {}
  void on_wait(Instant, int, Instant) override {
    rows.push_back(trimmed(console_.screen().row_text(15)));
  }
  std::vector<std::string> rows;

 private:
  const Console& console_;
};

// The section in the test world, with the table row of every pause and the screen at the
// prompt (scrolled twice by then: what stood on row r is on row r - 2).
class Lcd6Test : public testing::Test {
 protected:
  Lcd6Test() {
    world.waits.add_observer(&table);
    // The hook also runs at the end of the ending; only the section's prompt counts here.
    world.demo.on_section_end = [this] {
      if (world.trimmed_row(22) != kEndText) return;
      ++prompts;
      at_prompt = world.console.screen();
    };
  }

  // Runs the section; `then` runs after it, as the driver's next section would.
  std::optional<ProgramEnd> run_lcd6(bool cts_used, const std::function<void()>& then = {}) {
    return world.run([&] {
      world.open(cts_used);
      world.demo.begin_section(6, kEndText);
      lcd6_viewports(world.demo);
      returned_at = world.clock.now();
      f1_after = world.console.keys().record(FunctionKey::kF1);
      if (then) then();
      world.link.close_link();
    });
  }

  std::string prompt_row(int r) const { return trimmed(at_prompt.row_text(r)); }

  VirtualWorld world;
  TableRowAtWaits table{world.console};
  int prompts = 0;
  Screen at_prompt;
  std::optional<Instant> returned_at;
  KeyRecord f1_after;
};

class Lcd6DefaultRangeTest : public Lcd6Test, public testing::WithParamInterface<bool> {};

TEST_P(Lcd6DefaultRangeTest, EnterTwiceWalksZeroTo255AndEndsWithThePrompt) {
  world.terminal.answer("");
  world.terminal.answer("");
  world.terminal.answer("");
  const auto end = run_lcd6(GetParam());
  ASSERT_FALSE(end.has_value());
  EXPECT_THAT(world.log.script(), ElementsAreArray(walk_script(whole_texts(0, 255))));

  // Each row's sends go out together; only its pause takes time, the same with either answer.
  Instant row_start{0};
  for (const LogEntry& e : world.log.entries()) {
    if (e.kind == LogEntry::Kind::kWait) {
      EXPECT_EQ(e.at, row_start);
      EXPECT_EQ(e.end, row_start + kRowTime);
      row_start = e.end;
    } else {
      EXPECT_EQ(e.at, row_start) << e.str();
    }
  }

  ASSERT_EQ(table.rows.size(), 256u);
  const std::string indent(19, ' ');
  EXPECT_EQ(table.rows[0], indent + "V 0       0h     0     0");
  EXPECT_EQ(table.rows[63], indent + "V 63      3Fh   63     0");
  EXPECT_EQ(table.rows[64], indent + "V 64      40h   64     1");
  EXPECT_EQ(table.rows[128], indent + "V 128     80h  128     2");
  EXPECT_EQ(table.rows[191], indent + "V 191     BFh  191     2");
  EXPECT_EQ(table.rows[192], indent + "V 192     C0h  192     3");
  EXPECT_EQ(table.rows[255], indent + "V 255     FFh  255     3");

  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(prompt_row(3), indent + "SAMPLE VIEWPORTS");
  EXPECT_EQ(prompt_row(6), indent + "Start Value [  0]");
  EXPECT_EQ(prompt_row(7), indent + "End Value   [255]");
  EXPECT_EQ(prompt_row(9), indent + "<F1> to pause  <F2> to End");
  EXPECT_EQ(prompt_row(12), indent + "Viewport  Hex  Dec  Class");
  EXPECT_EQ(prompt_row(13), indent + "V 255     FFh  255     3");
  EXPECT_EQ(prompt_row(22), kEndText);
  EXPECT_FALSE(world.console.keys().record(FunctionKey::kF1).armed);
  EXPECT_FALSE(world.console.keys().record(FunctionKey::kF2).armed);
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, Lcd6DefaultRangeTest, testing::Bool(), cts_case_name);

struct RangeCase {
  const char* name;
  const char* start_answer;
  const char* end_answer;
  std::vector<std::string> viewport_texts;
  std::string classes;      // the class digit of each row, in order
  const char* start_cells;  // row 8 from column 20, as the prompt finds it
  const char* end_cells;
  friend void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
};

class Lcd6RangeTest : public Lcd6Test, public testing::WithParamInterface<RangeCase> {};

TEST_P(Lcd6RangeTest, WalksTheRangeTheAnswersGive) {
  const RangeCase& c = GetParam();
  world.terminal.answer(c.start_answer);
  world.terminal.answer(c.end_answer);
  world.terminal.answer("");
  ASSERT_FALSE(run_lcd6(true).has_value());
  EXPECT_THAT(world.log.script(), ElementsAreArray(walk_script(c.viewport_texts)));
  ASSERT_EQ(table.rows.size(), c.classes.size());
  for (std::size_t i = 0; i < c.classes.size(); ++i) {
    ASSERT_GE(table.rows[i].size(), 43u);
    EXPECT_EQ(table.rows[i][42], c.classes[i]) << table.rows[i];
    EXPECT_EQ(table.rows[i].substr(19, c.viewport_texts[i].size()), c.viewport_texts[i]);
  }
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(prompt_row(6).substr(19), c.start_cells);
  EXPECT_EQ(prompt_row(7).substr(19), c.end_cells);
  EXPECT_EQ(prompt_row(12).substr(19), "Viewport  Hex  Dec  Class");
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, Lcd6RangeTest,
    testing::Values(RangeCase{"StartAboveEndSendsNothing",
                              "10",
                              "5",
                              {},
                              "",
                              "Start Value [ 10]",
                              "End Value   [  5]"},
                    RangeCase{"StartEqualsEndDoesOneRow",
                              "7",
                              "7",
                              {"V 7"},
                              "0",
                              "Start Value [  7]",
                              "End Value   [  7]"},
                    RangeCase{"ClassChangesAt64", "60", "70", whole_texts(60, 70), "00001111111",
                              "Start Value [ 60]", "End Value   [ 70]"},
                    // Past the four bands the class stays at the top one, also when the walk starts
                    // there.
                    RangeCase{"ClassAbove255IsTheTopClass", "254", "258", whole_texts(254, 258),
                              "33333", "Start Value [254]", "End Value   [258]"},
                    RangeCase{"WalkStartingAbove255ShowsTheTopClass", "300", "301",
                              whole_texts(300, 301), "33", "Start Value [300]",
                              "End Value   [301]"},
                    RangeCase{"FractionsStayFractions",
                              ".5",
                              "2.5",
                              {"V .5", "V 1.5", "V 2.5"},
                              "000",
                              "Start Value [  1]",
                              "End Value   [  3]"},
                    // The typed text stands over the closing bracket; the field does not mend it.
                    RangeCase{"HexadecimalAnswers",
                              "&H20",
                              "&H21",
                              {"V 32", "V 33"},
                              "00",
                              "Start Value [ 320",
                              "End Value   [ 331"},
                    RangeCase{"LettersGiveZero",
                              "abc",
                              "1",
                              {"V 0", "V 1"},
                              "00",
                              "Start Value [  0]",
                              "End Value   [  1]"}),
    [](const testing::TestParamInfo<RangeCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(Lcd6Test, NegativeHexadecimalTextIsOverlappedByTheDecimalField) {
  world.terminal.answer("-2");
  world.terminal.answer("0");
  world.terminal.answer("");
  ASSERT_FALSE(run_lcd6(true).has_value());
  EXPECT_THAT(world.log.script(), ElementsAreArray(walk_script({"V-2", "V-1", "V 0"})));
  const std::string indent(19, ' ');
  // FFFFFFFEh reaches column 38; the field at 35 to 37 lands inside it, and the short 0h of
  // the last row leaves the rest standing.
  EXPECT_THAT(table.rows, ElementsAreArray({indent + "V-2       FFFFF -2h    0",
                                            indent + "V-1       FFFFF -1h    0",
                                            indent + "V 0       0hFFF  0h    0"}));
}

TEST_F(Lcd6Test, WalkEndsWhereNumbersStopGrowing) {
  world.terminal.answer("16777215");
  world.terminal.answer("16777300");
  world.terminal.answer("");
  // Should the walk not end, this leaves it, and the script below tells.
  world.terminal.press_at(milliseconds(100000), kF2);
  ASSERT_FALSE(run_lcd6(true).has_value());
  // 16777215 and 16777216 both read 1.677722E+07; 16777216 + 1 is 16777216 again.
  EXPECT_THAT(world.log.script(),
              ElementsAreArray(walk_script({"V 1.677722E+07", "V 1.677722E+07"})));
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(prompt_row(15), std::string(19, ' ') + "Walk ends: 16777216 + 1 gives 16777216 again");
}

TEST_F(Lcd6Test, ViewportBeyondThirtyTwoBitsEndsWithOverflow) {
  world.terminal.answer("2147483648");
  world.terminal.answer("3E9");
  const auto end = run_lcd6(true);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitFatal);
  EXPECT_THAT(world.log.script(), ElementsAreArray({"byte:<ETX>", "line:V 2.147484E+09",
                                                    "byte:<EOT>", "text:V 2.147484E+09"}));
  bool shown = false;
  for (int r = 1; r <= 25; ++r) shown |= world.row(r).starts_with("Overflow in module ");
  EXPECT_TRUE(shown);
  EXPECT_FALSE(world.line.is_open());
}

TEST_F(Lcd6Test, F1AndF2WhileTypingTheRangeAreNeitherTakenNorRemembered) {
  // A remembered F1 would pause the walk at its first row, a remembered F2 would leave it.
  world.terminal.answer_keys({Key::character('1'), kF1, kF2, kEnter});
  world.terminal.answer_keys({kF2, kF1, Key::character('2'), kF2, kF1, kEnter});
  world.terminal.answer("");
  ASSERT_FALSE(run_lcd6(true).has_value());
  EXPECT_THAT(world.log.script(), ElementsAreArray(walk_script({"V 1", "V 2"})));
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(prompt_row(6).substr(19), "Start Value [  1]");
  EXPECT_EQ(prompt_row(7).substr(19), "End Value   [  2]");
}

TEST_F(Lcd6Test, F1PausesTheWalkUntilEnterAndThePauseMidResumes) {
  world.terminal.answer("5");
  world.terminal.answer("7");
  world.terminal.answer_keys({});  // the pause's line: typed by the timed keys below
  world.terminal.answer("");
  const Instant pressed = milliseconds(1800);  // in the pause of row 6
  const Instant enter = milliseconds(31800);
  world.terminal.press_at(pressed, kF1);
  world.terminal.type_at(enter, "x");
  // Enter comes only if the pause's prompt stands on row 12 when the operator answers it.
  world.terminal.press_when(
      [&] {
        return world.clock.now() >= enter &&
               world.trimmed_row(12) == std::string(19, ' ') + "<CR> to continue";
      },
      kEnter);
  ASSERT_FALSE(run_lcd6(true).has_value());

  EXPECT_THAT(world.log.script(), ElementsAreArray(walk_script({"V 5", "V 6", "V 7"})));
  const std::vector<LogEntry>& e = world.log.entries();
  // Row 6's pause_mid began before F1 and ended at the first poll after the pause; row 7
  // follows at once.
  EXPECT_EQ(e[12].at, kRowTime);
  EXPECT_EQ(e[12].end, enter);
  EXPECT_EQ(e[16].at, enter);
  EXPECT_EQ(e[20].end, enter + kRowTime);
  // The prompt was blanked; the typed line stood at the start of row 13.
  EXPECT_EQ(prompt_row(10), "");
  EXPECT_EQ(prompt_row(11), "x");
  EXPECT_EQ(prompts, 1);
}

TEST_F(Lcd6Test, F1DuringAPauseGivesASecondPauseRightAfter) {
  world.terminal.answer("5");
  world.terminal.answer("7");
  world.terminal.answer_keys({});
  world.terminal.answer_keys({});
  world.terminal.answer("");
  world.terminal.press_at(milliseconds(1800), kF1);
  world.terminal.press_at(milliseconds(10000), kF1);
  world.terminal.press_at(milliseconds(20000), kEnter);
  world.terminal.press_at(milliseconds(40000), kEnter);
  ASSERT_FALSE(run_lcd6(true).has_value());

  EXPECT_THAT(world.log.script(), ElementsAreArray(walk_script({"V 5", "V 6", "V 7"})));
  // Row 6's wait ended at the first poll after the first pause; the second pause followed at
  // the next step boundary, and the second Enter ended it, not the section's prompt.
  EXPECT_EQ(world.log.entries()[12].end, milliseconds(20000));
  EXPECT_EQ(world.log.entries()[13].at, milliseconds(40000));
  EXPECT_EQ(world.terminal.answers_left(), 0u);
  EXPECT_EQ(prompts, 1);
}

struct LeaveCase {
  const char* name;
  std::vector<std::pair<int, Key>> presses;  // milliseconds, key
  int pause_lines;
  int leaves_at_ms;
  bool wait_ran_out = false;  // row 6's wait ended before the leave
  friend void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }
};

class Lcd6LeaveTest : public Lcd6Test, public testing::WithParamInterface<LeaveCase> {};

TEST_P(Lcd6LeaveTest, F2LeavesForTheScrollTestWithoutThePrompt) {
  const LeaveCase& c = GetParam();
  world.terminal.answer("5");
  world.terminal.answer("7");
  for (int i = 0; i < c.pause_lines; ++i) world.terminal.answer_keys({});
  for (const auto& [ms, key] : c.presses) world.terminal.press_at(milliseconds(ms), key);
  // Ends the scroll test during its first pause_long.
  world.terminal.press_at(milliseconds(c.leaves_at_ms + 1000), kF2);
  const auto end = run_lcd6(true, [&] { scroll_wrap_test(world.demo); });

  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  ASSERT_TRUE(returned_at.has_value());
  EXPECT_EQ(*returned_at, milliseconds(c.leaves_at_ms));
  EXPECT_FALSE(f1_after.armed);
  EXPECT_FALSE(f1_after.held);
  EXPECT_EQ(prompts, 0);
  // Row 5 whole, row 6 up to its pause, then the scroll test's first lines.
  std::vector<std::string> expected = walk_script({"V 5"});
  expected.insert(expected.end(), {"byte:<ETX>", "line:V 6", "byte:<EOT>", "text:V 6"});
  if (c.wait_ran_out) expected.push_back("wait:126");
  expected.insert(expected.end(), {"line:<ETX>", "line:I 0"});
  const std::vector<std::string> script = world.log.script();
  ASSERT_GT(script.size(), expected.size());
  EXPECT_THAT(std::vector(script.begin(), script.begin() + expected.size()),
              ElementsAreArray(expected));
  EXPECT_EQ(world.log.entries()[expected.size() - 2].at, milliseconds(c.leaves_at_ms));
  EXPECT_EQ(world.trimmed_row(12), std::string(29, ' ') + " END OF LCD DEMO");
}

INSTANTIATE_TEST_SUITE_P(
    Presses, Lcd6LeaveTest,
    testing::Values(LeaveCase{"InTheWalk", {{1800, kF2}}, 0, 1800},
                    // Taken once the pause's line is complete, before the prompt is blanked.
                    LeaveCase{"InAPause", {{1800, kF1}, {5000, kF2}, {10000, kEnter}}, 1, 10000},
                    // A second F1 during the first pause gives a second pause once row 6's
                    // wait has run out; F2 in that one leaves at its Enter, before the rest
                    // of the row.
                    LeaveCase{
                        "InTheSecondOfTwoPauses",
                        {{1800, kF1}, {5000, kF1}, {10000, kEnter}, {15000, kF2}, {20000, kEnter}},
                        2,
                        20000,
                        true}),
    [](const testing::TestParamInfo<LeaveCase>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace kesta
