/*
 * Drives the operator's side of the program from the CTS question to the exit, in a virtual world
 * that logs sends and waits. The CTS cases check the stored choice and its place on the screen.
 * The run test then answers that question, presses F2 at the first prompt, and compares the log
 * after LCD1's last line with ending_script() for the same answer. The last test runs LCD1 alone
 * to show that an early F2 has no effect.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/demo.h"
#include "platform/virtual/virtual_world.h"
#include "sections/sections.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;
using testing::ElementsAreArray;

struct CtsCase {
  const char* typed;
  bool cts_used;
  const char* shown;
};

class CtsQuestionTest : public testing::TestWithParam<CtsCase> {};

TEST_P(CtsQuestionTest, OnlyNOrLowerNMeanNo) {
  VirtualWorld world;
  world.terminal.answer(GetParam().typed);
  cts_question(world.demo);
  EXPECT_EQ(world.demo.cts_used, GetParam().cts_used);
  EXPECT_EQ(world.demo.answer, GetParam().shown);
  EXPECT_EQ(world.trimmed_row(1), "                       PL790 Demo on LCD");
  // The typed text stood over the default; the choice taken is written over its first cell.
  const std::string row = world.row(5);
  EXPECT_EQ(row.substr(14, 30), "Is the PL790 CTS used?       [");
  EXPECT_EQ(row.substr(44, 1), GetParam().shown);
  if (std::string(GetParam().typed).size() <= 1) {
    EXPECT_EQ(row.substr(45, 1), "]");
  }
}

// Blanks around the letter are ignored, so " n " means no, but the rest must be that one letter:
// "no" and "No" count as yes.
INSTANTIATE_TEST_SUITE_P(Answers, CtsQuestionTest,
                         testing::Values(CtsCase{"", true, "Y"}, CtsCase{"n", false, "N"},
                                         CtsCase{"N", false, "N"}, CtsCase{" n ", false, "N"},
                                         CtsCase{"no", true, "Y"}, CtsCase{"No", true, "Y"},
                                         CtsCase{"x", true, "Y"}));

TEST(CtsQuestionScreenTest, DefaultYStandsBetweenTheBracketsWhileTheLineIsRead) {
  VirtualWorld world;
  std::string seen;
  world.terminal.press_when(
      [&] {
        if (world.terminal.input_cursor_shown() && seen.empty()) seen = world.row(5);
        return false;
      },
      {});
  world.terminal.answer("");
  cts_question(world.demo);
  EXPECT_EQ(seen.substr(43, 3), "[Y]");
  EXPECT_EQ(world.console.screen().cursor_row(), 6);
}

// The ending's steps in order for the given CTS answer.
std::vector<std::string> ending_script(bool cts_used) {
  std::vector<std::string> s;
  // The waits inside these conditions belong only to a controller without CTS; the unconditional
  // ones are made for both answers.
  if (!cts_used) s.push_back("wait:206");
  s.insert(s.end(), {"byte:<ETX>", "line:V 0", "line:/I 2", "wait:206"});
  if (!cts_used) s.insert(s.end(), {"wait:206", "wait:206"});
  s.insert(s.end(), {"line:I 1", "line:V 97h", "wait:126", "byte:<ETX>", "line:I 2", "wait:126",
                     "line:<EOT>", "line:  THE END", "byte:<ETX>", "line:C 1,1", "wait:206"});
  return s;
}

class RunDemoTest : public testing::TestWithParam<bool> {};

TEST_P(RunDemoTest, F2AtTheFirstPromptThenEnterRunsTheEndingAndExitsZero) {
  const bool cts_used = GetParam();
  VirtualWorld world;
  world.terminal.answer(cts_used ? "" : "n");
  // The z between F2 and Enter must leave no trace: the log is compared whole with
  // ending_script(), which has no entry for it.
  world.terminal.answer_keys({{KeyCode::kF2, 0}, Key::character('z'), {KeyCode::kEnter, 0}});
  auto end = world.run([&] { run_demo(world.demo); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  // The number after CS is the CTS time-out in milliseconds; 0 turns the link's CTS checks off.
  EXPECT_EQ(world.link.open_string(),
            cts_used ? "COM1:9600,N,8,1,RS,CS5000,DS0,CD0" : "COM1:9600,N,8,1,RS,CS0,DS0,CD0");

  // The ending follows LCD1's last line directly, and its waits add up as stated.
  const auto& entries = world.log.entries();
  std::size_t first = 0;
  while (entries[first].str() != "field:  J  F  M  A  M  J  J  A  S  O net") ++first;
  EXPECT_THAT(world.log.script_from(first + 1), ElementsAreArray(ending_script(cts_used)));
  int waited = 0;
  for (std::size_t i = first + 1; i < entries.size(); ++i) waited += entries[i].hundredths;
  // With CTS the ending waits 206 + 126 + 126 + 206 = 664 hundredths; without it three more long
  // pauses bring that to 1282.
  EXPECT_EQ(waited, cts_used ? 664 : 664 + 3 * 206);

  // Every byte has left before the port closed; the screen shows only the end text.
  EXPECT_EQ(world.wire.text().substr(world.wire.text().size() - 7),
            "\x03"
            "C 1,1\r");
  EXPECT_FALSE(world.line.is_open());
  EXPECT_FALSE(world.line.dtr());
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(world.trimmed_row(r), r == 12 ? std::string(29, ' ') + " END OF LCD DEMO" : "");
  }
  EXPECT_EQ(world.console.screen().cursor_row(), 13);
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, RunDemoTest, testing::Bool());

TEST(RunDemoF2Test, F2WhileLcd1SendsIsNeitherTakenNorRemembered) {
  VirtualWorld world;
  world.terminal.press_at(milliseconds(3000), {KeyCode::kF2, 0});
  world.terminal.answer("ok");
  auto end = world.run([&] {
    world.open(true);
    world.demo.begin_section(1, "End of LCD1: Box,Text,Bargraph.   <F2> to quit");
    lcd1_box_text_bargraph(world.demo);
  });
  // An empty result means the section returned normally. Had F2 been remembered, the prompt would
  // have gone into the ending, which leaves only by unwinding, and "ok" would not have been read.
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(world.demo.answer, "ok");
  EXPECT_EQ(world.trimmed_row(23), "ok");
}

}  // namespace
}  // namespace kesta
