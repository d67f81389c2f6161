/*
 * Checks the terminal drawing at three levels: single braille cells with known pixels, every cell
 * against the display's own pixel(), and the framed picture with its status line. The expected
 * cells are built here from dot bits and encoded by braille(), apart from the code under test.
 */
#include "sim/render.h"

#include <gtest/gtest.h>

#include "testing/sim/sim_fixture.h"

namespace pl790 {
namespace {

using RenderTest = SimFixture;

// The UTF-8 of one braille cell.
std::string braille(unsigned bits) {
  // Bits 0x81 give U+2881, which is the bytes E2 A2 81.
  const unsigned cp = 0x2800 + bits;
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}

TEST_F(RenderTest, BrailleCellsCarryTwoByFourPixels) {
  command("G 0,0,0");
  command("G 1,080H");  // (0, 0)
  // Row 3 with the second bit from the left sets (1, 3), the bottom right dot of the same cell,
  // whose bit is 0x80.
  command("G 0,3,0");
  command("G 1,040H");  // (1, 3)
  command("G 0,60,39");
  // Each write moves on to the next row, so four of them fill rows 60 to 63 at x 234 and 235: cell
  // 234 / 2 = 117 of braille row 60 / 4 = 15.
  for (int i = 0; i < 4; ++i) command("G 1,0C0H");  // the 2 x 4 block at (234, 60)
  const auto rows = braille_rows(c_.display());
  ASSERT_EQ(rows.size(), 16u);
  // size() counts bytes, and a braille character takes three in UTF-8.
  for (const auto& r : rows) EXPECT_EQ(r.size(), 120u * 3);
  EXPECT_EQ(rows[0].substr(0, 3), braille(0x01 | 0x80));
  EXPECT_EQ(rows[0].substr(3, 3), braille(0));
  EXPECT_EQ(rows[15].substr(117 * 3, 3), braille(0xFF));
}

// Every cell against the display's own pixel(), with each plane shown or hidden and the
// display on or off: a text plane and a graphics plane that overlap in part.
TEST(BrailleRowsTest, EveryDotIsThePixelTheDisplayShows) {
  Display d;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // The patterns repeat every 5 and every 3 pixels along a row, so each row has pixels set in
      // both planes, in either one alone and in neither.
      d.set(Plane::kText, x, y, (x * 7 + y * 3) % 5 == 0);
      d.set(Plane::kGraphics, x, y, (x + y * 11) % 3 == 0);
    }
  }
  struct Case {
    bool text, graphics, on;
  };
  // Both planes, each alone, neither, and both with the display off, where the planes are still
  // marked as shown.
  for (const Case k : {Case{true, true, true}, Case{true, false, true}, Case{false, true, true},
                       Case{false, false, true}, Case{true, true, false}}) {
    d.set_shown(Plane::kText, k.text);
    d.set_shown(Plane::kGraphics, k.graphics);
    d.set_on(k.on);
    const auto rows = braille_rows(d);
    for (int by = 0; by < 16; ++by) {
      for (int bx = 0; bx < 120; ++bx) {
        unsigned bits = 0;
        // Spelled out again rather than shared with the renderer, so that a wrong bit there cannot
        // agree with itself here.
        const unsigned dot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
        for (int dy = 0; dy < 4; ++dy) {
          for (int dx = 0; dx < 2; ++dx) {
            if (d.pixel(bx * 2 + dx, by * 4 + dy)) bits |= dot[dy][dx];
          }
        }
        // An assertion, so the first wrong cell ends the test instead of reporting up to 1920
        // cells for each case.
        ASSERT_EQ(rows[by].substr(static_cast<std::size_t>(bx) * 3, 3), braille(bits))
            << "cell " << bx << "," << by << " text " << k.text << " graphics " << k.graphics
            << " on " << k.on;
      }
    }
  }
}

TEST_F(RenderTest, FrameIsTitledAndTheStatusLineTellsModeAndCounts) {
  text("\x01");
  auto lines = render_braille(c_);
  // The top edge, 16 braille rows, the bottom edge at index 17 and the status line at 18.
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_NE(lines[0].find("PL790 (simulated)"), std::string::npos);
  EXPECT_EQ(lines[1].substr(0, 3), "│");
  EXPECT_EQ(lines[17].substr(0, 3), "└");
  EXPECT_EQ(lines[18], "text mode | scrolling | received 2 | lost 0 | malformed 1 | CTS high");
  command("M 0,06h");
  lines = render_braille(c_);
  // The counts run on from the first picture: received goes from 2 to 11, and the one malformed
  // byte stays counted.
  EXPECT_EQ(lines[18], "command mode | wrapping | received 11 | lost 0 | malformed 1 | CTS high");
}

}  // namespace
}  // namespace pl790
