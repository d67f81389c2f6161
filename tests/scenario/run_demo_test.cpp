// The driver over the real sections: the prompts, F2 and the ending as a run meets them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/demo.h"
#include "sections/lcd1_box_text_bargraph.h"
#include "sections/sections.h"
#include "support/expected_traffic.h"
#include "testing/case_names.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::ElementsAreArray;

// Runs the driver with the real sections in a virtual world whose terminal is fed keys and answers
// by script. The world's log keeps what was sent and waited, so the tests find the entry where
// LCD1 or its prompt stops and compare the rest with the ending script for the same CTS answer.
// The last test calls LCD1 alone, without the driver, to show that F2 counts only at a prompt.
class RunDemoTest : public testing::TestWithParam<bool> {};

TEST_P(RunDemoTest, F2AtTheFirstPromptThenEnterRunsTheEndingAndExitsZero) {
  const bool cts_used = GetParam();
  VirtualWorld world;
  world.terminal.answer(cts_used ? "" : "n");
  // The z after F2 is an ordinary key in the same line; Enter is still needed to end it.
  world.terminal.answer_keys({{KeyCode::kF2, 0}, Key::character('z'), {KeyCode::kEnter, 0}});
  auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  EXPECT_EQ(world.link.open_string(),
            cts_used ? "COM1:9600,N,8,1,RS,CS5000,DS0,CD0" : "COM1:9600,N,8,1,RS,CS0,DS0,CD0");

  // The ending follows LCD1's last line directly, and its waits add up as stated.
  const auto& entries = world.log.entries();
  std::size_t first = 0;
  while (entries[first].str() != "field:  J  F  M  A  M  J  J  A  S  O net") ++first;
  // Comparing from first + 1 leaves no room for a stray send or wait between LCD1 and the ending.
  EXPECT_THAT(world.log.script_from(first + 1), ElementsAreArray(ending_script(cts_used)));
  int waited = 0;
  for (std::size_t i = first + 1; i < entries.size(); ++i) waited += entries[i].hundredths;
  // Without CTS the sum is 664 + 618 = 1282 hundredths, 12.82 s instead of 6.64 s.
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

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, RunDemoTest, testing::Bool(), cts_case_name);

TEST(RunDemoF2Test, F2DuringThePromptLineActsOnlyAfterEnterHoweverLateItComes) {
  VirtualWorld world;
  world.terminal.answer("n");
  // Tied to the prompt on row 22 with the input cursor shown, not to a time, so F2 arrives while
  // the line is being read.
  world.terminal.press_when(
      [&] {
        return world.terminal.input_cursor_shown() &&
               world.row(22).find("End of LCD1") != std::string::npos;
      },
      {KeyCode::kF2, 0});
  world.terminal.type_at(seconds(600), "abc");
  world.terminal.press_at(seconds(600), {KeyCode::kEnter, 0});
  std::optional<std::size_t> at_prompt;
  world.demo.on_section_end = [&] {
    if (!at_prompt) at_prompt = world.log.entries().size();
  };
  auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  ASSERT_TRUE(at_prompt.has_value());
  EXPECT_THAT(world.log.script_from(*at_prompt), ElementsAreArray(ending_script(false)));
  // F2 came at the prompt, yet the first entry after it is stamped no earlier than Enter.
  EXPECT_GE(world.log.entries()[*at_prompt].at, seconds(600));
  EXPECT_EQ(world.demo.answer, "abc");
}

TEST(RunDemoF2Test, F2PressedAgainDuringTheEndingIsNeverActedOn) {
  VirtualWorld world;
  world.terminal.answer("n");
  world.terminal.answer_keys({{KeyCode::kF2, 0}, {KeyCode::kEnter, 0}});
  std::optional<std::size_t> at_prompt;
  world.demo.on_section_end = [&] {
    if (at_prompt) return;
    at_prompt = world.log.entries().size();
    // With CTS unused the ending's waits add up to 12.82 s, so presses 3 s and 7 s after the
    // prompt both fall inside it.
    world.terminal.press_at(world.clock.now() + seconds(3), {KeyCode::kF2, 0});
    world.terminal.press_at(world.clock.now() + seconds(7), {KeyCode::kF2, 0});
  };
  auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  ASSERT_TRUE(at_prompt.has_value());
  EXPECT_THAT(world.log.script_from(*at_prompt), ElementsAreArray(ending_script(false)));
}

TEST(RunDemoF2Test, F2WhileLcd1SendsIsNeitherTakenNorRemembered) {
  VirtualWorld world;
  world.terminal.press_at(milliseconds(3000), {KeyCode::kF2, 0});
  world.terminal.answer("ok");
  auto end = world.run([&] {
    world.open(true);
    world.demo.begin_section(1, "End of LCD1: Box,Text,Bargraph.   <F2> to quit");
    lcd1_box_text_bargraph(world.demo);
  });
  // No value means the body returned by itself; an F2 acted on at the prompt would have ended the
  // run with a status.
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(world.demo.answer, "ok");
  EXPECT_EQ(world.trimmed_row(23), "ok");
}

}  // namespace
}  // namespace kesta
