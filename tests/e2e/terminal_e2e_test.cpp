// The real terminal code end to end: terminal_fixture drives PosixTerminal on a pty and the
// screen is read back through libvterm.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "support/pty_session.h"

namespace kesta {
namespace {

// It lies on the last row and ends in column 80, the last column, so the tests wait for it before
// they look at the rest of the screen.
constexpr char kReady[] = "LAST";  // the last text of the model, at row 25, column 77

// The arguments go after the program's path. The default 25 rows by 80 columns is exactly the
// least size the program accepts, so a test that wants a refusal or a panel must pass its own
// size. Tests may add to the environment set here or replace it.
PtySession::Options fixture(std::vector<std::string> args = {}, int rows = 25, int columns = 80) {
  PtySession::Options options;
  options.argv = {FIXTURE_terminal_fixture};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.rows = rows;
  options.columns = columns;
  options.environment = {"LC_ALL=C.UTF-8"};
  return options;
}

// All three flags must be off. This is not the opposite of cooked_mode: with only some of them
// set, both functions return false, so a half-restored terminal passes neither check.
bool raw_mode(const PtySession& session) {
  return (session.terminal_modes().c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

bool cooked_mode(const PtySession& session) {
  const tcflag_t lflag = session.terminal_modes().c_lflag;
  return (lflag & (ICANON | ECHO | ISIG)) == static_cast<tcflag_t>(ICANON | ECHO | ISIG);
}

// One terminal type and how its bright and plain white cells must read back. On xterm both have
// index 7 and only bold tells them apart; on xterm-256color the index does (15 against 7) and
// neither is bold; xterm-mono has no index for either, given as -1, and again leaves it to bold.
struct ColourCase {
  const char* term;
  int bright_foreground;  // the palette index bright white is drawn in
  bool bright_bold;
  int white_foreground;
  bool hides_cursor;  // xterm-mono has no civis
};

// The cursor is put on the model's cursor last of all in a draw.
bool cursor_at(const PtySession& session, int row, int column) {
  return session.cursor_row() == row && session.cursor_column() == column;
}

class PosixTerminalColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(PosixTerminalColourTest, TextAndBrightCellsLandWhereTheModelPutsThem) {
  const ColourCase& c = GetParam();
  PtySession::Options options = fixture();
  options.environment.push_back(std::string("TERM=") + c.term);
  PtySession session(options);
  ASSERT_TRUE(session.wait_for_text_at(25, 77, kReady)) << session.screen_text();

  EXPECT_EQ(session.row_text(1), "TERMINAL FIXTURE" + std::string(64, ' '));
  // Nine blanks put the text at column 10, and 9 + 15 + 56 makes the full 80 columns, so stray
  // characters on either side fail the comparison too.
  EXPECT_EQ(session.row_text(3), std::string(9, ' ') + "row 3 column 10" + std::string(56, ' '));
  // The bar stands in column 80: this shows that the last column can be written without the line
  // wrapping and pushing the rows below out of place.
  EXPECT_EQ(session.row_text(7), std::string(79, '-') + "|");
  EXPECT_EQ(session.row_text(25), "row 25" + std::string(70, ' ') + "LAST");
  // Bright cells end at column 17 and plain ones begin at 18, so the change is checked from both
  // sides.
  for (int column = 1; column <= 17; ++column) {
    const CellView cell = session.cell(5, column);
    EXPECT_EQ(cell.foreground, c.bright_foreground) << column;
    EXPECT_EQ(cell.bold, c.bright_bold) << column;
  }
  for (int column : {18, 30, 41}) {
    const CellView cell = session.cell(5, column);
    EXPECT_EQ(cell.foreground, c.white_foreground) << column;
    EXPECT_FALSE(cell.bold) << column;
  }
  EXPECT_EQ(session.cell(5, 30).text, "n");
  EXPECT_TRUE(raw_mode(session));
  EXPECT_FALSE(session.on_alternate_screen());
  EXPECT_EQ(session.cursor_visible(), !c.hides_cursor);
  // LAST can be on the screen before the cursor has made its final move, so the position is waited
  // for, not read once.
  EXPECT_TRUE(session.wait_until([&] { return cursor_at(session, 12, 8); }));
}

INSTANTIATE_TEST_SUITE_P(Terminals, PosixTerminalColourTest,
                         testing::Values(ColourCase{"xterm", 7, true, 7, true},
                                         ColourCase{"xterm-256color", 15, false, 7, true},
                                         ColourCase{"xterm-mono", -1, true, -1, false}),
                         [](const auto& param_info) {
                           // GoogleTest allows no hyphen in a parameter name, so xterm-256color
                           // becomes xterm256color.
                           std::string name = param_info.param.term;
                           std::erase(name, '-');
                           return name;
                         });

// The fixture writes each key it reads after "keys:", in order, so one text search checks the
// decoding, the order and that nothing extra came between.
TEST(PosixTerminalTest, KeysAreDecodedAndOthersCountOnlyAsAKeyPress) {
  PtySession session(fixture());
  ASSERT_TRUE(session.wait_for_text(kReady));
  session.press_f1();
  session.press_f2();
  session.press_enter();
  session.type("\n");      // Ctrl+J
  session.type("\x1bOM");  // keypad Enter
  session.press_backspace();
  session.type("\b");
  ASSERT_TRUE(session.wait_for_text("keys: F1 F2 ENTER ENTER ENTER BKSP BKSP"))
      << session.screen_text();
  session.type("\x1bOA");  // cursor up
  session.type("\x1bOR");  // F3
  // The "a" follows at once, yet the two must count as separate keys, OTHER and then CHAR:a, not
  // as one escape sequence.
  session.type("\x1b");    // Escape
  // Space and ~ are the two ends of printable ASCII. The space shows as itself, which is why the
  // expected text has two blanks before CHAR:Z.
  session.type("a Z~");
  session.type("\x03");  // Ctrl+C, raw: a key, not a signal
  // The leading BKSP ties this to the end of the first batch; the three OTHER are cursor up, F3
  // and Escape.
  ASSERT_TRUE(session.wait_for_text("BKSP OTHER OTHER OTHER CHAR:a CHAR:  CHAR:Z CHAR:~ BREAK"))
      << session.screen_text();
  // A real SIGINT must be reported just as the Ctrl+C key was, as one more BREAK, and must leave
  // the program running.
  session.send_signal(SIGINT);
  EXPECT_TRUE(session.wait_for_text("CHAR:~ BREAK BREAK")) << session.screen_text();
  EXPECT_FALSE(session.wait_exit(PtySession::Timeout(0)).has_value());
}

TEST(PosixTerminalTest, F1AndF2ComeThroughInTheOtherCommonEncodingsToo) {
  // TERM says xterm, but PuTTY (by default), VT220s and the Linux console send these.
  PtySession session(fixture());
  ASSERT_TRUE(session.wait_for_text(kReady));
  for (const char* sequence : {"\x1b[11~", "\x1b[12~", "\x1b[[A", "\x1b[[B"}) {
    session.type(sequence);
  }
  EXPECT_TRUE(session.wait_for_text("keys: F1 F2 F1 F2")) << session.screen_text();
  // A sequence taken apart into single characters would leave its bracket behind as CHAR:[.
  EXPECT_EQ(session.screen_text().find("CHAR:["), std::string::npos);
}

TEST(PosixTerminalTest, LinesAndColumnsLeftInTheEnvironmentHideNothing) {
  PtySession::Options options = fixture();
  // This replaces the fixture's whole environment. Both values are smaller than the real 25 x 80
  // terminal, and the two texts looked for below lie outside 20 x 70, so a program that believed
  // the variables could not show them.
  options.environment = {"LINES=20", "COLUMNS=70"};
  PtySession session(options);
  EXPECT_TRUE(session.wait_for_text_at(25, 77, kReady)) << session.screen_text();
  EXPECT_TRUE(session.wait_for_text_at(7, 80, "|"));
}

TEST(PosixTerminalTest, InputCursorIsShownOnlyWhenAsked) {
  PtySession session(fixture());
  ASSERT_TRUE(session.wait_for_text(kReady));
  EXPECT_FALSE(session.cursor_visible());
  session.type("v");
  // The echoed key shows that "v" was read; the cursor change may reach the screen a little later,
  // so it is polled for separately.
  ASSERT_TRUE(session.wait_for_text("CHAR:v"));
  EXPECT_TRUE(session.wait_until([&] { return session.cursor_visible(); }));
  EXPECT_TRUE(session.wait_until([&] { return cursor_at(session, 12, 8); }));
  session.type("h");
  ASSERT_TRUE(session.wait_for_text("CHAR:h"));
  EXPECT_TRUE(session.wait_until([&] { return !session.cursor_visible(); }));
}

class PosixTerminalSignalTest : public testing::TestWithParam<int> {};

TEST_P(PosixTerminalSignalTest, TerminationRestoresTheTerminalAndExitsNonZero) {
  const int sig = GetParam();
  PtySession::Options options = fixture();
  options.separate_stderr = true;
  PtySession session(options);
  ASSERT_TRUE(session.wait_for_text(kReady));
  // Without this the cooked_mode check at the end would prove nothing, as the terminal might never
  // have left that mode.
  ASSERT_TRUE(raw_mode(session));
  session.send_signal(sig);
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status.has_value());
  // The program must catch the signal and exit by itself, with 128 plus the signal number: 143 for
  // SIGTERM (15), 129 for SIGHUP (1).
  ASSERT_TRUE(status->exited()) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, 128 + sig);
  EXPECT_EQ(session.stderr_text(),
            "terminal_fixture: ended by signal " + std::to_string(sig) + "\n");
  EXPECT_TRUE(cooked_mode(session));
  EXPECT_TRUE(session.cursor_visible());
  // Searched for anywhere on the screen, because leaving scrolls a 25-row terminal by one and row
  // 3 ends up on row 2.
  EXPECT_TRUE(session.wait_for_text("row 3 column 10")) << session.screen_text();
}

INSTANTIATE_TEST_SUITE_P(Signals, PosixTerminalSignalTest, testing::Values(SIGTERM, SIGHUP),
                         [](const auto& param_info) {
                           // Anything but SIGTERM is named "Hup", so a third signal needs a name
                           // of its own here: GoogleTest refuses duplicates.
                           return param_info.param == SIGTERM ? "Term" : "Hup";
                         });

TEST(PosixTerminalTest, TheLastScreenStaysAfterExitAndTheCursorGoesBelowIt) {
  // On a 25-row terminal the model fills the last row: one scroll keeps all of it but row 1
  // in view, with the cursor on the new empty row.
  PtySession session(fixture({"--status", "5"}));
  ASSERT_TRUE(session.wait_for_text(kReady));
  session.type("q");
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 5);
  EXPECT_FALSE(session.on_alternate_screen());
  EXPECT_EQ(session.row_text(2), std::string(9, ' ') + "row 3 column 10" + std::string(56, ' '))
      << session.screen_text();
  // Like its neighbours, this row is one higher than in the model: model row 20 is now row 19, and
  // row 25 is row 24.
  EXPECT_EQ(session.row_text(19).substr(0, 12), "FIXTURE DONE");
  EXPECT_EQ(session.row_text(24), "row 25" + std::string(70, ' ') + "LAST");
  EXPECT_EQ(session.row_text(25), std::string(80, ' '));
  EXPECT_EQ(session.cursor_row(), 25);
  EXPECT_EQ(session.cursor_column(), 1);
  EXPECT_TRUE(cooked_mode(session));
  EXPECT_TRUE(session.cursor_visible());

  // With rows to spare nothing scrolls: the cursor goes to the first row below the model.
  PtySession tall(fixture({}, 40, 80));
  ASSERT_TRUE(tall.wait_for_text(kReady));
  tall.type("q");
  ASSERT_TRUE(tall.wait_exit().has_value());
  EXPECT_EQ(tall.row_text(1).substr(0, 16), "TERMINAL FIXTURE");
  // The offset counts from 0, so 76 is column 77, where LAST begins; here the model's rows have
  // not moved.
  EXPECT_EQ(tall.row_text(25).substr(76), "LAST");
  EXPECT_EQ(tall.cursor_row(), 26);
  EXPECT_EQ(tall.cursor_column(), 1);
}

struct RefusalCase {
  const char* what;
  int rows;
  int columns;
  // Added after the fixture's own entries. "NAME=value" sets a variable; the bare "TERM" of the
  // NoTerm case stands for one that is not set.
  std::vector<std::string> environment;
  // The text after the program's name and without the newline. Sizes in it read columns x rows,
  // the reverse of the fields above: 20 rows and 70 columns give "70 x 20".
  std::string message;
};

class PosixTerminalRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(PosixTerminalRefusalTest, ATerminalThatCannotShowTheModelGetsOneLineAndNonZero) {
  const RefusalCase& c = GetParam();
  PtySession::Options options = fixture({}, c.rows, c.columns);
  options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
  options.separate_stderr = true;
  PtySession session(options);
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(session.stderr_text(), "terminal_fixture: " + c.message + "\n");
  // The screen was never touched.
  for (int row = 1; row <= c.rows; ++row) {
    // Each row must be blank over its whole width, so the refusal has to come before any drawing.
    EXPECT_EQ(session.row_text(row), std::string(c.columns, ' ')) << row;
  }
  EXPECT_TRUE(cooked_mode(session));
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PosixTerminalRefusalTest,
    testing::Values(
        RefusalCase{"Small",
                    20,
                    70,
                    {},
                    "the terminal is 70 x 20; the demonstration needs at least 80 x 25"},
        RefusalCase{"OneRowShort",
                    24,
                    80,
                    {},
                    "the terminal is 80 x 24; the demonstration needs at least 80 x 25"},
        RefusalCase{"Dumb",
                    25,
                    80,
                    {"TERM=dumb"},
                    "a 'dumb' terminal cannot show the demonstration; set TERM (for example "
                    "xterm)"},
        RefusalCase{"NoTerm",
                    25,
                    80,
                    {"TERM"},
                    "TERM is not set; set it to this terminal's type (for example xterm)"},
        RefusalCase{"Unknown",
                    25,
                    80,
                    {"TERM=no-such-terminal"},
                    "the terminal type 'no-such-terminal' is not known; set TERM (for example "
                    "xterm)"}),
    [](const auto& param_info) { return param_info.param.what; });

struct PanelCase {
  const char* what;
  int rows;
  int columns;
  int row;  // where the panel's top-left corner lands; 0: nowhere
  int column;
};

class PosixTerminalPanelTest : public testing::TestWithParam<PanelCase> {};

// The panel is a frame 10 columns wide and 4 rows high with a status line under it, so every
// position below is an offset from its top-left corner.
TEST_P(PosixTerminalPanelTest, PanelGoesWhereThereIsRoomAndUpdatesInPlace) {
  const PanelCase& c = GetParam();
  PtySession session(fixture({"--panel"}, c.rows, c.columns));
  ASSERT_TRUE(session.wait_for_text(kReady));
  EXPECT_EQ(session.row_text(1).substr(0, 16), "TERMINAL FIXTURE");
  if (c.row == 0) {
    EXPECT_TRUE(session.wait_for_text("panel refused"));
    // The refusal has already been reported, so one look without waiting is enough to show that no
    // frame was drawn.
    EXPECT_FALSE(session.wait_for_text("┌", PtySession::Timeout(0)));
    return;
  }
  ASSERT_TRUE(session.wait_for_text_at(c.row, c.column, "┌────────┐")) << session.screen_text();
  EXPECT_TRUE(session.wait_for_text("panel shown"));
  EXPECT_EQ(session.cell(c.row + 1, c.column + 1).text, "⣿");
  // Offset 8 is the last column inside the frame and offset 9 its right border, so the picture
  // must fill the inside without running over the edge.
  EXPECT_EQ(session.cell(c.row + 2, c.column + 8).text, "⢸");
  EXPECT_EQ(session.cell(c.row + 2, c.column + 9).text, "│");
  EXPECT_TRUE(session.wait_for_text_at(c.row + 4, c.column, "status 0"));
  session.type("p");
  EXPECT_TRUE(session.wait_for_text_at(c.row + 4, c.column, "status 1")) << session.screen_text();
  // The bottom border must still be at the same place after the status changed from 0 to 1.
  EXPECT_TRUE(session.wait_for_text_at(c.row + 3, c.column, "└────────┘"));
  // The model is untouched beside it.
  EXPECT_EQ(session.row_text(1).substr(0, 16), "TERMINAL FIXTURE");
  EXPECT_EQ(session.cell(25, 80).text, "T");
}

// Beside the 80-column model one column stays free, so the panel covers columns 82 to 91: a width
// of 91 just fits and 90 does not. Below the model, row 26 stays free and the panel starts on row
// 27.
INSTANTIATE_TEST_SUITE_P(Sizes, PosixTerminalPanelTest,
                         testing::Values(PanelCase{"Right", 25, 120, 1, 82},
                                         PanelCase{"RightJustFits", 25, 91, 1, 82},
                                         PanelCase{"Below", 40, 80, 27, 1},
                                         PanelCase{"NoRoom", 25, 90, 0, 0}),
                         [](const auto& param_info) { return param_info.param.what; });

TEST(PosixTerminalTest, AResizeRedrawsTheModelAndPlacesThePanelAgain) {
  // The resize lands while the program is still busy after its draw, before it sleeps.
  PtySession session(fixture({"--panel", "--linger", "500"}, 25, 80));
  ASSERT_TRUE(session.wait_for_text("panel refused"));
  session.resize(25, 120);
  // No key is typed after the resize, so only the resize itself can bring the panel up; if it were
  // missed while the program was busy, this wait would fail.
  ASSERT_TRUE(session.wait_for_text_at(1, 82, "┌────────┐")) << session.screen_text();
  EXPECT_TRUE(session.wait_for_text_at(5, 82, "status 0"));
  EXPECT_TRUE(session.wait_for_text_at(25, 77, "LAST")) << session.screen_text();
  EXPECT_EQ(session.row_text(1).substr(0, 16), "TERMINAL FIXTURE");
}

}  // namespace
}  // namespace kesta
