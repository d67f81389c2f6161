#include "sim/render.h"

#include <gtest/gtest.h>

#include "sim/sim_fixture.h"

namespace pl790 {
namespace {

using RenderTest = SimFixture;

// The UTF-8 of one braille cell.
std::string braille(unsigned bits) {
  const unsigned cp = 0x2800 + bits;
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}

TEST_F(RenderTest, BrailleCellsCarryTwoByFourPixels) {
  command("G 0,0,0");
  command("G 1,080H");  // (0, 0)
  command("G 0,3,0");
  command("G 1,040H");  // (1, 3)
  command("G 0,60,39");
  for (int i = 0; i < 4; ++i) command("G 1,0C0H");  // the 2 x 4 block at (234, 60)
  const auto rows = braille_rows(c_.display());
  ASSERT_EQ(rows.size(), 16u);
  for (const auto& r : rows) EXPECT_EQ(r.size(), 120u * 3);
  EXPECT_EQ(rows[0].substr(0, 3), braille(0x01 | 0x80));
  EXPECT_EQ(rows[0].substr(3, 3), braille(0));
  EXPECT_EQ(rows[15].substr(117 * 3, 3), braille(0xFF));
}

TEST_F(RenderTest, FrameIsTitledAndTheStatusLineTellsModeAndCounts) {
  text("\x01");
  auto lines = render_braille(c_);
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_NE(lines[0].find("PL790 (simulated)"), std::string::npos);
  EXPECT_EQ(lines[1].substr(0, 3), "│");
  EXPECT_EQ(lines[17].substr(0, 3), "└");
  EXPECT_EQ(lines[18], "text mode | scrolling | received 2 | lost 0 | malformed 1 | CTS high");
  command("M 0,06h");
  lines = render_braille(c_);
  EXPECT_EQ(lines[18], "command mode | wrapping | received 11 | lost 0 | malformed 1 | CTS high");
}

}  // namespace
}  // namespace pl790
