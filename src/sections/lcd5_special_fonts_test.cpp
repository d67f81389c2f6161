#include "sections/lcd5_special_fonts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_traffic.h"
#include "testing/case_names.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using testing::ElementsAreArray;

constexpr char kEndText[] = "End of LCD5: Special Fonts.       <F2> to quit";
constexpr char kCharacterList[] = " @ A B C D E F G H I J K L M N O P";

// The pattern rows: each a group of eight characters four times, then the group's first seven.
const std::string kRowA = "@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@";
const std::string kRowB = "@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@";
const std::string kRowC = "@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@";
const std::string kRowD = "FF@@@FFFFF@@@FFFFF@@@FFFFF@@@FFFFF@@@FF";

// LCD5's step table as the traffic log shows it, the waits made only without CTS marked.
constexpr StepRow kLcd5[] = {
    {"line:I 4"},
    {"wait:206"},
    {"byte:<EOT>"},
    {"byte:<SO>"},
    {"line: @ A B C D E F G H I J K L M N O P"},
    {"wait:66"},
    {"text:@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@"},
    {"wait:66", kWithoutCts},
    {"text:@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@"},
    {"wait:66", kWithoutCts},
    {"text:@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@"},
    {"wait:66", kWithoutCts},
    {"text:FF@@@FFFFF@@@FFFFF@@@FFFFF@@@FFFFF@@@FF"},
    {"wait:66", kWithoutCts},
    {"text:@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@@@@G@K@@"},
    {"wait:66", kWithoutCts},
    {"text:@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@@@@@O@@@"},
    {"wait:66", kWithoutCts},
    {"line:@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@@@@M@N@@"},
    {"wait:66", kWithoutCts},
    {"byte:<SI>"},
    {"byte:<ETX>"},
    {"wait:206"},
    {"line:I 2"},
    {"wait:206"},
    {"wait:206", kWithoutCts},
    {"line:C 2,13"},
    {"byte:<EOT>"},
    {"line:DONE"},
    {"wait:206"},
    {"byte:<ETX>"},
    {"line:I 1"},
    {"wait:206"},
    {"wait:206", kWithoutCts},
};

class Lcd5Test : public testing::TestWithParam<bool> {};

TEST_P(Lcd5Test, SendsTheStepTableWithItsWaitsOnABlankScreen) {
  const bool cts_used = GetParam();
  VirtualWorld world;
  world.terminal.answer("");
  ScreenAtWaits screen_at_waits(world.console);
  world.waits.add_observer(&screen_at_waits);
  auto end = world.run([&] {
    world.open(cts_used);
    world.demo.begin_section(5, kEndText);
    // What LCD4's prompt leaves behind: the section must clear it.
    world.console.move_cursor(24, 1);
    world.console.print_line("End of LCD4: Graphics.            <F2> to quit");
    lcd5_special_fonts(world.demo);
    world.link.close_link();
  });
  ASSERT_FALSE(end.has_value());
  EXPECT_THAT(world.log.script(), ElementsAreArray(traffic_of(kLcd5, cts_used)));

  // Only the waits take time, and each lasts its length.
  const Pacing pacing = pacing_of(world.log);
  EXPECT_TRUE(pacing.waits_exact);
  EXPECT_EQ(pacing.outside_waits, Duration::zero());
  EXPECT_EQ(pacing.waited_hundredths, cts_used ? 1096 : 1096 + 874);

  // Between SO and SI: the list line, then the seven rows as one run with one terminator.
  const std::string run = kRowA + kRowB + kRowC + kRowD + kRowA + kRowB + kRowC;
  ASSERT_EQ(run.size(), 273u);
  EXPECT_EQ(world.wire.text(), "I 4\r\x04\x0E" + std::string(kCharacterList) + "\r" + run +
                                   "\r\x0F\x03I 2\rC 2,13\r\x04"
                                   "DONE\r\x03I 1\r");

  EXPECT_EQ(screen_at_waits.waits, cts_used ? 6 : 15);
  EXPECT_EQ(screen_at_waits.waits_with_text, 0);
  // The prompt's two lines scrolled the area twice and the Enter once more; nothing else shows.
  for (int r = 1; r <= 24; ++r) {
    EXPECT_EQ(world.trimmed_row(r), r == 21 ? kEndText : "") << "row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, Lcd5Test, testing::Bool(), cts_case_name);

}  // namespace
}  // namespace kesta
