/*
 * Checks the terminal decisions as plain functions of their arguments: no terminal is opened, and
 * curses supplies only constants. The larger tests run a table of inputs and expected results
 * through one function, with a trace that tells which row failed; the others call the function
 * directly. Many rows sit on either side of a limit, so moving a threshold in the mapping code
 * means changing its rows here too.
 */
#define NCURSES_NOMACROS
#include "platform/posix/terminal_mapping.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace kesta {
namespace {

// Printable characters are 32 to 126, so 31 and 128 fall outside, while 127 is taken earlier as
// backspace. Codes without a use, such as KEY_F(3) or 27, still give a key, kOther; only
// KEY_RESIZE gives nullopt.
TEST(TerminalMappingTest, KeyCodesBecomeTheDemonstrationsKeys) {
  struct Case {
    int code;
    std::optional<Key> key;
  };
  const Case cases[] = {
      {KEY_F(1), Key{KeyCode::kF1}},     {KEY_F(2), Key{KeyCode::kF2}},
      {'\r', Key{KeyCode::kEnter}},      {'\n', Key{KeyCode::kEnter}},
      {KEY_ENTER, Key{KeyCode::kEnter}}, {KEY_BACKSPACE, Key{KeyCode::kBackspace}},
      {127, Key{KeyCode::kBackspace}},   {8, Key{KeyCode::kBackspace}},
      {3, Key{KeyCode::kBreak}},         {' ', Key::character(' ')},
      {'a', Key::character('a')},        {'"', Key::character('"')},
      {'~', Key::character('~')},        {KEY_F(3), Key{KeyCode::kOther}},
      {KEY_UP, Key{KeyCode::kOther}},    {KEY_HOME, Key{KeyCode::kOther}},
      {27, Key{KeyCode::kOther}},        {'\t', Key{KeyCode::kOther}},
      {31, Key{KeyCode::kOther}},        {0, Key{KeyCode::kOther}},
      {128, Key{KeyCode::kOther}},       {0xE9, Key{KeyCode::kOther}},
      {KEY_RESIZE, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(key_for_input(c.code), c.key);
  }
}

// Foreground 12 on background 1 with sixteen colours: 12 & 7 is 4, the PC's red, which maps to
// COLOR_RED, and bright adds 8; background 1 maps to COLOR_BLUE. With eight colours bright becomes
// bold instead, and without colours both numbers are -1 and only bold is left.
TEST(TerminalMappingTest, PcColoursInCursesTerms) {
  struct Case {
    std::uint8_t foreground;
    std::uint8_t background;
    ColourDepth depth;
    CellStyle style;
  };
  const Case cases[] = {
      {7, 0, ColourDepth::kSixteen, {COLOR_WHITE, COLOR_BLACK, false}},
      {15, 0, ColourDepth::kSixteen, {15, COLOR_BLACK, false}},
      {7, 0, ColourDepth::kEight, {COLOR_WHITE, COLOR_BLACK, false}},
      {15, 0, ColourDepth::kEight, {COLOR_WHITE, COLOR_BLACK, true}},
      // PC blue is curses blue, PC red curses red, PC brown curses yellow.
      {1, 4, ColourDepth::kEight, {COLOR_BLUE, COLOR_RED, false}},
      {6, 3, ColourDepth::kEight, {COLOR_YELLOW, COLOR_CYAN, false}},
      {12, 1, ColourDepth::kSixteen, {COLOR_RED + 8, COLOR_BLUE, false}},
      {15, 0, ColourDepth::kNone, {-1, -1, true}},
      {7, 0, ColourDepth::kNone, {-1, -1, false}},
  };
  for (const Case& c : cases) {
    // The casts make the stream print numbers; a std::uint8_t would come out as a character.
    SCOPED_TRACE(testing::Message() << int(c.foreground) << " on " << int(c.background));
    EXPECT_EQ(style_for(Cell{'x', c.foreground, c.background}, c.depth), c.style);
  }
}

TEST(TerminalMappingTest, TerminalCheckNamesWhatIsMissing) {
  // The size is rows, then columns, while the message prints columns first: {20, 70} reads as 70 x
  // 20.
  const TerminalFacts good{true, true, "xterm", {25, 80}};
  struct Case {
    const char* what;
    TerminalFacts facts;
    std::optional<std::string> problem;
  };
  // Each changed row starts from a fresh copy of the good facts, so terminal_problem(), which
  // returns at the first failure, gets as far as the check that row is about.
  auto with = [&good](auto change) {
    TerminalFacts f = good;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"exactly 80 x 25", good, std::nullopt},
      {"larger", with([](auto& f) {
         f.size = {60, 200};
       }),
       std::nullopt},
      {"narrow", with([](auto& f) {
         f.size = {20, 70};
       }),
       "kesta: the terminal is 70 x 20; the demonstration needs at least 80 x 25"},
      {"one column short", with([](auto& f) {
         f.size = {25, 79};
       }),
       "kesta: the terminal is 79 x 25; the demonstration needs at least 80 x 25"},
      {"one row short", with([](auto& f) {
         f.size = {24, 80};
       }),
       "kesta: the terminal is 80 x 24; the demonstration needs at least 80 x 25"},
      {"input redirected", with([](auto& f) { f.input_is_terminal = false; }),
       "kesta: standard input and output must be a terminal"},
      {"output redirected", with([](auto& f) { f.output_is_terminal = false; }),
       "kesta: standard input and output must be a terminal"},
      {"TERM unset", with([](auto& f) { f.term.reset(); }),
       "kesta: TERM is not set; set it to this terminal's type (for example xterm)"},
      {"TERM empty", with([](auto& f) { f.term = ""; }),
       "kesta: TERM is not set; set it to this terminal's type (for example xterm)"},
      {"TERM dumb", with([](auto& f) { f.term = "dumb"; }),
       "kesta: a 'dumb' terminal cannot show the demonstration; set TERM (for example xterm)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(terminal_problem(c.facts, "kesta"), c.problem);
  }
}

// Beside the screen a panel needs 81 + width columns and its own rows; below it, 26 + rows rows
// and its own width. For 5 rows of 12 columns that is 93 columns or 31 rows. The panel of 30 rows
// fails both ways in a terminal of 29: too tall beside the screen, and below it 56 rows are
// needed.
TEST(TerminalMappingTest, PanelGoesRightThenBelowThenNowhere) {
  struct Case {
    TerminalSize terminal;
    int rows;
    int width;
    std::optional<PanelPlace> place;
  };
  const Case cases[] = {
      {{25, 93}, 5, 12, PanelPlace{1, 82}},  // columns 82..93
      {{25, 92}, 5, 12, std::nullopt},       // one column short, and too short to go below
      {{31, 80}, 5, 12, PanelPlace{27, 1}},  // rows 27..31
      {{30, 80}, 5, 12, std::nullopt},
      {{31, 92}, 5, 12, PanelPlace{27, 1}},
      {{60, 200}, 30, 40, PanelPlace{1, 82}},
      {{29, 200}, 30, 40, std::nullopt},  // wide enough, but taller than the terminal
      {{56, 100}, 30, 40, PanelPlace{27, 1}},
      {{56, 100}, 30, 101, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.terminal.rows << " x " << c.terminal.columns);
    EXPECT_EQ(place_panel(c.terminal, c.rows, c.width), c.place);
  }
}

TEST(TerminalMappingTest, NarrowWidthCountsCharactersNotBytes) {
  EXPECT_EQ(narrow_width(""), 0);
  EXPECT_EQ(narrow_width("status 3"), 8);
  EXPECT_EQ(narrow_width("┌──┐"), 4);
  // Four three-byte characters and one ASCII letter make 13 bytes; 8 of them are continuation
  // bytes, which leaves 5.
  EXPECT_EQ(narrow_width("│⣿⠉a│"), 5);
}

TEST(TerminalMappingTest, BrailleNeedsAUtf8LocaleAndATerminalWithTheGlyphs) {
  const std::optional<std::string> xterm = "xterm-256color";
  EXPECT_EQ(braille_problem(xterm, "UTF-8"), std::nullopt);
  EXPECT_EQ(braille_problem(std::nullopt, "UTF-8"), std::nullopt);
  const std::string locale_fix =
      "which need a UTF-8 locale (LC_ALL=C.UTF-8 before the command, or LANG=C.UTF-8 in the "
      "shell's profile)";
  EXPECT_EQ(braille_problem(xterm, "ANSI_X3.4-1968"), locale_fix);
  EXPECT_EQ(braille_problem(xterm, "ISO-8859-1"), locale_fix);
  EXPECT_EQ(braille_problem(std::string("linux"), "UTF-8"),
            "which the Linux console (TERM=linux) cannot show");
  EXPECT_EQ(braille_problem(std::string("linux-16color"), "UTF-8"),
            "which the Linux console (TERM=linux-16color) cannot show");
  // Only the exact name or the prefix "linux-" counts, so a name that merely begins with the same
  // letters passes.
  EXPECT_EQ(braille_problem(std::string("linuxish"), "UTF-8"), std::nullopt);
}

TEST(TerminalMappingTest, TheLcdColoursForEachDepth) {
  EXPECT_EQ(lcd_colours(0), std::nullopt);
  EXPECT_EQ(lcd_colours(2), std::nullopt);
  EXPECT_EQ(lcd_colours(8), (PanelColours{0, 2}));
  EXPECT_EQ(lcd_colours(16), (PanelColours{0, 2}));
  // Anything from 8 to 255 colours gets the eight-colour pair, as 235 would lie outside a palette
  // of 88.
  EXPECT_EQ(lcd_colours(88), (PanelColours{0, 2}));
  EXPECT_EQ(lcd_colours(256), (PanelColours{235, 150}));
  EXPECT_EQ(lcd_colours(1 << 24), (PanelColours{235, 150}));
}

}  // namespace
}  // namespace kesta
