#include "sim/text_screen.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>

#include "testing/sim/sim_fixture.h"

namespace pl790 {
namespace {

using TextTest = SimFixture;

TEST_F(TextTest, CharactersFillCellsAndCarriageReturnStartsTheNextRow) {
  text("AB\r|");
  EXPECT_TRUE(cell_shows(0, 0, 'A'));
  EXPECT_TRUE(cell_shows(0, 1, 'B'));
  EXPECT_TRUE(cell_shows(1, 0, '|'));
  // The bar of '|' is the middle column of its cell, one text row down.
  for (int y = 8; y < 15; ++y) EXPECT_TRUE(px(2, y));
  EXPECT_FALSE(px(2, 15));
  EXPECT_FALSE(px(1, 8));
  EXPECT_EQ(c_.stats().characters, 3u);
}

TEST_F(TextTest, EveryDisplayCodeHasAGlyphAndCellsNeverTouch) {
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    SCOPED_TRACE(code);
    const Glyph g = builtin_glyph(code);
    bool dark = false;
    for (int y = 0; y < 8; ++y) dark = dark || g[y] != 0;
    EXPECT_EQ(dark, code != ' ');
    // Letters, digits and signs leave the right column and the bottom row blank.
    if (code < 127) {
      for (int y = 0; y < 8; ++y) EXPECT_FALSE(glyph_pixel(g, 5, y));
      for (int x = 0; x < 6; ++x) EXPECT_FALSE(glyph_pixel(g, x, 7));
    }
  }
  // The graphic cells are all different from each other.
  for (int a = 127; a <= kLastCode; ++a) {
    for (int b = a + 1; b <= kLastCode; ++b) EXPECT_NE(builtin_glyph(a), builtin_glyph(b)) << a;
  }
}

TEST_F(TextTest, LargeCharactersAreBuiltFromTheLoadedCells) {
  // Cells 4..7 make the large "A": top left, top right, bottom left, bottom right.
  command("F 4,20h,0,0,0,0,0,0,0");
  command("F 5,10h,0,0,0,0,0,0,0");
  command("F 6,08h,0,0,0,0,0,0,0");
  command("F 7,04h,0,0,0,0,0,0,0");
  command("L");
  text("AA");
  EXPECT_TRUE(cell_shows(0, 0, Glyph{0x20}));
  EXPECT_TRUE(cell_shows(0, 1, Glyph{0x10}));
  EXPECT_TRUE(cell_shows(1, 0, Glyph{0x08}));
  EXPECT_TRUE(cell_shows(1, 1, Glyph{0x04}));
  EXPECT_TRUE(cell_shows(0, 2, Glyph{0x20}));  // the next one two columns on
  command("/L");
  text("A");
  EXPECT_TRUE(cell_shows(0, 4, 'A'));
}

TEST_F(TextTest, LargeTextOfOtherCodesIsTheFontMagnified) {
  command("L");
  text("\rX");  // a large line is two rows: the carriage return moves down by two
  const Glyph g = builtin_glyph('X');
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 12; ++x) {
      EXPECT_EQ(c_.display().plane_pixel(Plane::kText, x, 16 + y), glyph_pixel(g, x / 2, y / 2))
          << x << "," << y;
    }
  }
}

TEST_F(TextTest, SpecialFontHoldsBetweenSoAndSi) {
  text("\x0EO@Z\x0FO");
  EXPECT_TRUE(cell_shows(0, 0, special_glyph('O')));
  EXPECT_TRUE(cell_shows(0, 1, Glyph{}));  // "@" is the special font's blank
  EXPECT_TRUE(cell_shows(0, 2, 'Z'));      // no special glyph: the normal one
  EXPECT_TRUE(cell_shows(0, 3, 'O'));
  EXPECT_NE(special_glyph('O'), builtin_glyph('O'));
}

TEST_F(TextTest, SpecialPatternRowsDrawAnXOverThreeCells) {
  command("I 4");
  send("\x04\x0E\r");
  send("@@G@K@@@");
  send(std::string(31, '@'));
  send("@@@O@@@@");
  send(std::string(31, '@'));
  send("@@M@N@@@\x0F");
  // The X spans columns 2..4 of rows 1..3, 18 x 24 pixels from (12, 8): both of its
  // diagonals have a dark pixel within one pixel on every pixel row.
  for (int y = 0; y < 24; ++y) {
    SCOPED_TRACE(y);
    const double along = y * 17.0 / 23.0;
    for (int ideal : {12 + static_cast<int>(std::lround(along)), 29 - static_cast<int>(std::lround(along))}) {
      EXPECT_TRUE(px(ideal - 1, 8 + y) || px(ideal, 8 + y) || px(ideal + 1, 8 + y)) << ideal;
    }
    // and nothing far from them
    for (int x = 12; x < 30; ++x) {
      const int d1 = std::abs(x - (12 + static_cast<int>(std::lround(along))));
      const int d2 = std::abs(x - (29 - static_cast<int>(std::lround(along))));
      if (d1 > 2 && d2 > 2) {
        EXPECT_FALSE(px(x, 8 + y)) << x;
      }
    }
  }
}

TEST_F(TextTest, LastRowScrollsOrWrapsAsModeRegisterSays) {
  const struct {
    const char* mode;
    char rows[8];
  } cases[] = {
      {"M 0,07h", {'1', '2', '3', '4', '5', '6', '7', '8'}},
      {"M 0,06h", {'8', '1', '2', '3', '4', '5', '6', '7'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    command("I 0");
    command(c.mode);
    std::string s;
    for (char d = '0'; d <= '7'; ++d) s += std::string(1, d) + "\r";
    text(s);
    // A full last row stays on view until more text comes.
    EXPECT_TRUE(cell_shows(0, 0, '0'));
    EXPECT_TRUE(cell_shows(7, 0, '7'));
    text("8");
    for (int row = 0; row < 8; ++row) EXPECT_TRUE(cell_shows(row, 0, c.rows[row])) << row;
  }
}

TEST_F(TextTest, TextRunningPastTheLastColumnContinuesOnTheNextRow) {
  command("M 0,06h");
  text(std::string(39 * 8, 'a') + "bc");
  EXPECT_TRUE(cell_shows(0, 0, 'b'));  // wrapped to the top
  EXPECT_TRUE(cell_shows(0, 1, 'c'));
  EXPECT_TRUE(cell_shows(0, 2, 'a'));
  EXPECT_TRUE(cell_shows(7, 38, 'a'));
  EXPECT_TRUE(cell_shows(7, 39, Glyph{}));
  EXPECT_EQ(c_.stats().scrolls, 0u);
}

TEST_F(TextTest, TextWindowKeepsTextInsideIt) {
  command("/W 3,6,37,6");
  text("\rFirst label\rSecond");
  // One row: each new line scrolls the row away, so only the second label is left.
  EXPECT_TRUE(cell_shows(6, 3, 'S'));
  EXPECT_TRUE(cell_shows(6, 9, Glyph{}));
  for (int x = 0; x < 18; ++x) EXPECT_FALSE(px(x, 50));
  EXPECT_TRUE(cell_shows(5, 3, Glyph{}));
  text("\r" + std::string(35, 'w'));
  EXPECT_TRUE(cell_shows(6, 37, 'w'));
  EXPECT_TRUE(cell_shows(6, 38, Glyph{}));
}

TEST_F(TextTest, ViewportsTileTheGrid) {
  const struct {
    int n;
    Window w;
  } cases[] = {
      {0, {0, 0, 38, 7}},     {63, {0, 0, 38, 7}},  {64, {0, 0, 19, 3}},
      {67, {20, 4, 39, 7}},   {71, {20, 4, 39, 7}}, {128, {0, 0, 9, 1}},
      {0x97, {30, 2, 39, 3}}, {192, {0, 0, 4, 0}},  {255, {35, 7, 39, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    command("V " + std::to_string(c.n));
    EXPECT_EQ(c_.text().window(), c.w);
    text("V");
    EXPECT_TRUE(cell_shows(c.w.top, c.w.left, 'V'));
    command("/V " + std::to_string(c.n));
    EXPECT_EQ(c_.text().window(), (Window{0, 0, 38, 7}));
    command("I 1");
  }
}

TEST_F(TextTest, CursorCommandCountsInsideTheWindow) {
  command("C 2,13");
  text("DONE");
  EXPECT_TRUE(cell_shows(2, 13, 'D'));
  command("V 97h");
  command("C 1,1");
  text("E");
  EXPECT_TRUE(cell_shows(3, 31, 'E'));
  command("C 7,39");  // clipped to the window's last cell
  text("F");
  EXPECT_TRUE(cell_shows(3, 39, 'F'));
}

}  // namespace
}  // namespace pl790
