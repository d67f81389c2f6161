#include "sections/lcd2_large_fonts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_traffic.h"
#include "testing/case_names.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using testing::ElementsAreArray;

constexpr char kEndText[] = "End of LCD2: Large Fonts.         <F2> to quit";

// LCD2's step table as the traffic log shows it, the waits made only without CTS marked.
constexpr StepRow kLcd2[] = {
    {"line:<ETX>"},
    {"line:I 0"},
    {"wait:206"},
    {"line:     Loading Large Character Font"},
    {"line:<ETX>"},
    {"line:F 0,0,0,0,0,0,0,0,0"},
    {"line:F 1,0,0,0,0,0,0,0,0"},
    {"line:F 2,0,0,0,0,0,0,0,0"},
    {"line:F 3,0,0,0,0,0,0,0,0"},
    {"wait:66", kWithoutCts},
    {"line:F 4,3Fh,3Fh,3Fh,3Ch,3Ch,3Ch,3Ch,3Fh"},
    {"line:F 5,38h,3Eh,3Fh,0Fh,07h,07h,06h,3Ch"},
    {"line:F 6,3Fh,3Ch,3Ch,3Ch,3Ch,3Fh,3Fh,3Fh"},
    {"line:F 7,3Ch,06h,07h,07h,0Fh,3Fh,3Eh,38h"},
    {"wait:66", kWithoutCts},
    {"line:F 8,0Fh,0Fh,0Fh,03h,03h,03h,3h,3h"},
    {"line:F 9,3Ch,3Ch,3Ch,30h,30h,30h,30h,30h"},
    {"line:F 10,03h,03h,03h,03h,03h,0Fh,0Fh,0Fh"},
    {"line:F 11,30h,30h,30h,30h,30h,3Ch,3Ch,3Ch"},
    {"wait:66", kWithoutCts},
    {"line:F 12,07h,1Fh,3Fh,3Eh,3Ch,3Ch,3Ch,3Ch"},
    {"line:F 13,38h,3Eh,3Fh,07h,03h,0,0,0"},
    {"line:F 14,3Ch,3Ch,3Ch,3Ch,3Eh,3Fh,1Fh,07h"},
    {"line:F 15,3Fh,3Fh,0Fh,0Fh,0Fh,3Fh,3Fh,3Bh"},
    {"wait:66", kWithoutCts},
    {"line:L"},
    {"wait:126", kWithoutCts},
    {"line:<EOT>"},
    {"wait:126", kWithoutCts},
    {"line:ABC"},
    {"wait:66", kWithoutCts},
    {"text:@"},
    {"wait:66"},
    {"text:A"},
    {"wait:66"},
    {"text:B"},
    {"wait:66"},
    {"text:C"},
    {"wait:66"},
    {"text:@"},
    {"wait:66"},
    {"text:A"},
    {"wait:66"},
    {"text:B"},
    {"wait:66"},
    {"text:C"},
    {"wait:66"},
    {"text:@"},
    {"wait:66"},
    {"text:A"},
    {"wait:66"},
    {"text:B"},
    {"wait:66"},
    {"text:C"},
    {"wait:66"},
    {"line:"},
    {"byte:<ETX>"},
    {"line:/L"},
    {"line:C 7,0"},
    {"byte:<EOT>"},
    {"line:NORMAL AGAIN"},
};

class Lcd2Test : public testing::TestWithParam<bool> {};

TEST_P(Lcd2Test, SendsTheStepTableWithItsWaitsOnABlankScreen) {
  const bool cts_used = GetParam();
  VirtualWorld world;
  ScreenAtWaits screen_at_waits(world.console);
  world.waits.add_observer(&screen_at_waits);
  world.terminal.answer("");
  auto end = world.run([&] {
    world.open(cts_used);
    world.demo.begin_section(2, kEndText);
    // What LCD1's prompt leaves behind: the section must clear it.
    world.console.move_cursor(24, 1);
    world.console.print_line("End of LCD1: Box,Text,Bargraph.   <F2> to quit");
    lcd2_large_fonts(world.demo);
  });
  ASSERT_FALSE(end.has_value());
  EXPECT_THAT(world.log.script(), ElementsAreArray(traffic_of(kLcd2, cts_used)));

  // Each wait lasts its length. Without CTS nothing else takes time. With CTS there is no
  // wait among the font lines, so they outgrow the 512-byte transmit queue and the sends
  // after them wait for room, but never longer than the bytes take to leave at 9600 bit/s.
  const Pacing pacing = pacing_of(world.log);
  std::size_t bytes_sent = 0;
  for (const LogEntry& e : world.log.entries()) bytes_sent += e.bytes.size();
  EXPECT_TRUE(pacing.waits_exact);
  if (cts_used) {
    EXPECT_LE(std::chrono::duration<double>(pacing.outside_waits).count(),
              bytes_sent * 10 / 9600.0);
  } else {
    EXPECT_EQ(pacing.outside_waits, Duration::zero());
  }
  EXPECT_EQ(pacing.waited_hundredths, cts_used ? 998 : 998 + 582);

  EXPECT_EQ(screen_at_waits.waits, cts_used ? 13 : 20);
  EXPECT_EQ(screen_at_waits.waits_with_text, 0);
  // The prompt's two lines scrolled the area twice and the Enter once more; nothing else shows.
  for (int r = 1; r <= 24; ++r) {
    EXPECT_EQ(world.trimmed_row(r), r == 21 ? kEndText : "") << "row " << r;
  }
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, Lcd2Test, testing::Bool(), cts_case_name);

TEST(Lcd2WireTest, CharacterLoopAndControlBytesReachTheWireUnterminated) {
  VirtualWorld world;
  world.terminal.answer("");
  world.run([&] {
    world.open(true);
    lcd2_large_fonts(world.demo);
    world.link.close_link();
  });
  const std::string wire = world.wire.text();
  EXPECT_EQ(wire.substr(0, 6), "\x03\rI 0\r");
  EXPECT_EQ(wire.find('\n'), std::string::npos);
  // Line-form EOT, "ABC", the twelve characters and the empty line, then ETX and EOT alone.
  const std::string tail = "L\r\x04\rABC\r@ABC@ABC@ABC\r\x03/L\rC 7,0\r\x04NORMAL AGAIN\r";
  ASSERT_GE(wire.size(), tail.size());
  EXPECT_EQ(wire.substr(wire.size() - tail.size()), tail);
}

}  // namespace
}  // namespace kesta
