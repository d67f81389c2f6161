#include "sim/graphics.h"

#include <gtest/gtest.h>

#include "testing/sim/sim_fixture.h"

namespace pl790 {
namespace {

using GraphicsTest = SimFixture;

// Plot coordinates count y up from the bottom row.
int screen_y(int plot_y) { return kHeight - 1 - plot_y; }

TEST_F(GraphicsTest, BoxOutlineHasItsCornersWhereTheLineSays) {
  command("B 10,60,230,5");
  for (auto [x, y] : {std::pair{10, 60}, {230, 60}, {10, 5}, {230, 5}, {120, 60}, {10, 30}}) {
    EXPECT_TRUE(px(x, screen_y(y))) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{11, 59}, {120, 30}, {9, 60}, {10, 61}, {231, 5}, {230, 4}}) {
    EXPECT_FALSE(px(x, screen_y(y))) << x << "," << y;
  }
}

TEST_F(GraphicsTest, SlashBoxIsFilled) {
  command("/B 25,48,215,27");
  EXPECT_TRUE(px(25, screen_y(48)));
  EXPECT_TRUE(px(120, screen_y(37)));
  EXPECT_TRUE(px(215, screen_y(27)));
  EXPECT_FALSE(px(24, screen_y(37)));
  EXPECT_FALSE(px(120, screen_y(49)));
}

// The height of the bar whose left edge is at x, counted up from the frame's bottom row.
int bar_height(const Display& d, int x, int bottom, bool dark) {
  int h = 0;
  while (bottom - h >= 0 && d.pixel(x, bottom - h) == dark) ++h;
  return h;
}

TEST_F(GraphicsTest, BarsStandOnTheLastBoxAndShowTheirValues) {
  command("B 0,30,239,0");
  command("H 3,5,12,0");
  const int bottom = screen_y(0);
  // The frame's own bottom edge is dark, so the bars show there inverted; above it, dark.
  EXPECT_FALSE(px(5, bottom));
  EXPECT_EQ(bar_height(c_.display(), 5, bottom - 1, true), 4);
  EXPECT_EQ(bar_height(c_.display(), 23, bottom - 1, true), 11);
  EXPECT_EQ(bar_height(c_.display(), 41, bottom - 1, true), 0);
  EXPECT_TRUE(px(10, bottom - 1));  // six pixels wide
  EXPECT_FALSE(px(11, bottom - 1));
  EXPECT_FALSE(px(4, bottom - 1));
}

TEST_F(GraphicsTest, BarsOnAFilledBoxShowAsClearPixels) {
  command("/B 25,48,215,27");
  command("H 10,3,8,15,19,16,18,15,12,7,5");
  const int bottom = screen_y(27);
  const int heights[] = {3, 8, 15, 19, 16, 18, 15, 12, 7, 5};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const int left = 30 + 18 * i;  // under the letters of a month line at columns 5, 8, ...
    EXPECT_EQ(bar_height(c_.display(), left, bottom, false), heights[i]);
    EXPECT_TRUE(px(left - 1, bottom));
  }
}

TEST_F(GraphicsTest, BarsAreClippedToTheirFrame) {
  command("/B 0,30,239,0");
  command("B 0,10,20,0");  // the frame: no new pixels, all already dark
  command("H 2,63,63");
  EXPECT_EQ(bar_height(c_.display(), 5, screen_y(0), false), 11);
  EXPECT_TRUE(px(5, screen_y(11)));
  EXPECT_TRUE(px(23, screen_y(0)));  // the second bar would start right of the frame
}

TEST_F(GraphicsTest, GraphicsRowsLandAtTheOriginOneBelowTheOther) {
  command("G 0,10,6");
  command("G 5,0FFH,000H,081H,000H,001H");
  command("G 5,080H,000H,000H,000H,000H");
  const int x0 = 6 * kCellWidth;
  for (int x = x0; x < x0 + 8; ++x) EXPECT_TRUE(px(x, 10));
  EXPECT_FALSE(px(x0 - 1, 10));
  EXPECT_FALSE(px(x0 + 8, 10));
  EXPECT_TRUE(px(x0 + 16, 10));
  EXPECT_TRUE(px(x0 + 23, 10));
  EXPECT_FALSE(px(x0 + 22, 10));
  EXPECT_TRUE(px(x0 + 39, 10));
  EXPECT_FALSE(px(x0 + 40, 10));
  EXPECT_TRUE(px(x0, 11));
  EXPECT_FALSE(px(x0 + 1, 11));
  EXPECT_FALSE(px(x0, 9));
}

TEST_F(GraphicsTest, PicturesLandWhereTheirStartLinesPutThem) {
  const struct {
    const char* start;
    int x;
  } pictures[] = {{"G 0,0, 0", 0}, {"G 0,0,10", 60}, {"G 0,0,20", 120}, {"G 0,0,30", 180}};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.start);
    command("I 4");
    command(p.start);
    // 64 rows of ten bytes, a single dark pixel at the left end of each.
    for (int row = 0; row < 64; ++row) command("G 10,080H,0,0,0,0,0,0,0,0,001H");
    for (int y : {0, 63}) {
      EXPECT_TRUE(px(p.x, y));
      EXPECT_FALSE(px(p.x - 1, y));
      EXPECT_FALSE(px(p.x + 1, y));
    }
    // The last pixel of the row, 80 to the right, falls off the edge for the last picture.
    EXPECT_EQ(px(p.x + 79, 0), p.x + 79 < kWidth);
  }
  EXPECT_EQ(c_.stats().malformed, 0u);
  command("G 10,0FFH,0,0,0,0,0,0,0,0,0");  // a 65th row is off the bottom: nothing, no error
  EXPECT_EQ(c_.stats().malformed, 0u);
}

TEST_F(GraphicsTest, DisplayControlShowsHidesAndClearsThePlanes) {
  const struct {
    const char* line;
    bool text_shows, graphics_shows;
  } cases[] = {
      {"/I 2", false, false},   {"I 2", true, true},       {"/I 3", false, true},
      {"I 3", true, true},      {"/I 6", true, false},     {"I 6", true, true},
      {"M 0,03h", true, false}, {"M 0,0Fh", false, false}, {"I 4", true, false},
      {"I 5", false, true},     {"I 1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    command("M 0,07h");
    command("B 100,63,120,40");  // dark at (100, 0)
    text("P");                   // dark at (0, 0)
    command(c.line);
    EXPECT_EQ(px(0, 0), c.text_shows);
    EXPECT_EQ(px(100, 0), c.graphics_shows);
    command("I 1");
  }
}

TEST_F(GraphicsTest, HiddenPlanesKeepWhatIsDrawnMeanwhile) {
  command("/I 6");
  command("G 0,0,0");
  command("G 1,0FFH");
  EXPECT_FALSE(px(0, 0));
  EXPECT_TRUE(c_.display().plane_pixel(Plane::kGraphics, 0, 0));
  command("I 6");
  EXPECT_TRUE(px(0, 0));
}

}  // namespace
}  // namespace pl790
