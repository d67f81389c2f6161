#include "sections/lcd1_box_text_bargraph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_traffic.h"
#include "testing/case_names.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using testing::ElementsAreArray;

// LCD1's step table as the traffic log shows it, the waits made only without CTS marked.
constexpr StepRow kLcd1[] = {
    {"line:<ETX>"},
    {"line:I 0"},
    {"wait:206"},
    {"line:<ETX>"},
    {"line:I 3"},
    {"wait:206"},
    {"line:<ETX>"},
    {"line:/W 3,6,37,6"},
    {"wait:66", kWithoutCts},
    {"line:B 10,60,230,5"},
    {"wait:66", kWithoutCts},
    {"line:B 15,55,225,20"},
    {"wait:66", kWithoutCts},
    {"line:/I 2"},
    {"wait:206"},
    {"line:B 20,50,220,25"},
    {"wait:66", kWithoutCts},
    {"line:I 2"},
    {"wait:126"},
    {"line:/B 25,48,215,27"},
    {"wait:66", kWithoutCts},
    {"line:<EOT>"},
    {"line:This is a Label for the Display  "},
    {"wait:206"},
    {"field:This is a new Label for Display   "},
    {"wait:206"},
    {"line:This is a new Label for Display   "},
    {"line:<ETX>"},
    {"wait:66", kWithoutCts},
    {"line:H 10,3,8,15,19,16,18,15,12,7,5"},
    {"wait:126", kWithoutCts},
    {"line:<EOT>"},
    {"line:  J  F  M  A  M  J  J  A  S  O net"},
    {"field:  J  F  M  A  M  J  J  A  S  O net"},
};

class Lcd1Test : public testing::TestWithParam<bool> {};

TEST_P(Lcd1Test, SendsTheStepTableWithItsWaitsAndShowsThePrompt) {
  const bool cts_used = GetParam();
  VirtualWorld world;
  world.terminal.answer("");
  auto end = world.run([&] {
    world.open(cts_used);
    world.demo.begin_section(1, "End of LCD1: Box,Text,Bargraph.   <F2> to quit");
    world.console.move_cursor(10, 30);
    world.console.print_line("PL790 Demo on LCD");
    lcd1_box_text_bargraph(world.demo);
  });
  ASSERT_FALSE(end.has_value());
  EXPECT_THAT(world.log.script(), ElementsAreArray(traffic_of(kLcd1, cts_used)));

  // Every wait lasted its length on the virtual clock, and nothing else took time: no send had
  // to wait for queue space. The waits add up as stated.
  const Pacing pacing = pacing_of(world.log);
  EXPECT_TRUE(pacing.waits_exact);
  EXPECT_EQ(pacing.outside_waits, Duration::zero());
  EXPECT_EQ(pacing.waited_hundredths, cts_used ? 1156 : 1156 + 522);
  // The title stays; the prompt scrolled the area twice and the Enter once more.
  EXPECT_EQ(world.trimmed_row(7), "                             PL790 Demo on LCD");
  EXPECT_EQ(world.trimmed_row(21), "End of LCD1: Box,Text,Bargraph.   <F2> to quit");
  EXPECT_EQ(world.trimmed_row(25), "                                  <CR> to continue");
  EXPECT_EQ(world.console.screen().cursor_row(), 24);
  EXPECT_FALSE(world.console.keys().record(FunctionKey::kF2).armed);
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, Lcd1Test, testing::Bool(), cts_case_name);

TEST(Lcd1WireTest, BytesOnTheWireAreTheLinesWithCarriageReturnsOnly) {
  VirtualWorld world;
  world.terminal.answer("");
  world.run([&] {
    world.open(true);
    lcd1_box_text_bargraph(world.demo);
    world.link.close_link();
  });
  const std::string wire = world.wire.text();
  EXPECT_EQ(wire.substr(0, 6), "\x03\rI 0\r");
  EXPECT_EQ(wire.find('\n'), std::string::npos);
  EXPECT_NE(wire.find("\rThis is a new Label for Display   \rThis is a new Label for Display   \r"),
            std::string::npos);
  EXPECT_EQ(wire.substr(wire.size() - 72),
            "\x04\r  J  F  M  A  M  J  J  A  S  O net\r  J  F  M  A  M  J  J  A  S  O net\r");
}

}  // namespace
}  // namespace kesta
