#include "driver/demo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/virtual_world.h"

namespace kesta {
namespace {

struct CtsCase {
  const char* typed;
  bool cts_used;
  const char* shown;
};

class CtsQuestionTest : public testing::TestWithParam<CtsCase> {};

TEST_P(CtsQuestionTest, OnlyNOrLowerNMeanNo) {
  VirtualWorld world;
  world.terminal.answer(GetParam().typed);
  EXPECT_EQ(cts_question(world.demo), GetParam().cts_used);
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

INSTANTIATE_TEST_SUITE_P(Answers, CtsQuestionTest,
                         testing::Values(CtsCase{"", true, "Y"}, CtsCase{"n", false, "N"},
                                         CtsCase{"N", false, "N"}, CtsCase{" n ", false, "N"},
                                         CtsCase{"no", true, "Y"}, CtsCase{"No", true, "Y"},
                                         CtsCase{"x", true, "Y"}));

TEST(CtsQuestionScreenTest, DefaultYStandsBetweenTheBracketsWhileTheLineIsRead) {
  VirtualWorld world;
  std::string seen;
  // The condition is used as a probe: it keeps the first row seen with the input cursor on, and
  // returns false so that it never asks for a key press.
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

}  // namespace
}  // namespace kesta
