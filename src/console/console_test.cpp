/*
 * Runs a Console inside a VirtualWorld, where keys come from a script or at set times on a virtual
 * clock, and checks what the screen shows and how the program ends. Calls that end the program are
 * made inside world.run, which hands back the ending so that its status and note can be compared.
 * Rows and columns count from 1. Timing matters as much as output: a function key's handler waits
 * for the next step, and a break pressed in a timed pause waits for the next console wait.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "testing/virtual_world.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;

// Something open that counts how often it is closed.
struct ClosingCounter final : OpenResource {
  int closed = 0;
  void close_resource() override { ++closed; }
};

class ConsoleTest : public testing::Test {
 protected:
  // Trailing spaces are cut but leading ones stay, so a blank row compares equal to "" and an
  // indented one needs its padding spelled out.
  std::string row(int r) { return world.trimmed_row(r); }
  VirtualWorld world;
  // Declared after world because it binds to a member of it, and members are initialised in order
  // of declaration.
  Console& console = world.console;
};

// From column 35 there is room for 81 - 35 = 46 characters. A text of 46 leaves the cursor at
// column 81 with the line not yet ended; one of 47 moves whole to column 1 of the next row, so row
// 5 stays blank.
TEST_F(ConsoleTest, TextThatFitsExactlyStaysOnItsRowAndOneMoreEndsTheLineFirst) {
  const std::string text46(46, 'a');
  console.move_cursor(3, 35);
  console.print_text(text46);
  EXPECT_EQ(row(3), std::string(34, ' ') + text46);
  EXPECT_EQ(console.screen().cursor_column(), 81);
  console.move_cursor(5, 35);
  console.print_text(text46 + "b");
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(row(6), text46 + "b");
}

// A text that starts in column 1 is not moved down first, even when it is too long. The 81st
// character finds the cursor at column 81 and ends the line itself.
TEST_F(ConsoleTest, CharacterAtColumn81EndsTheLineFirstEvenFromColumnOne) {
  console.move_cursor(2, 1);
  console.print_text(std::string(81, 'x'));
  EXPECT_EQ(row(2), std::string(80, 'x'));
  EXPECT_EQ(row(3), "x");
}

// Ending the line on row 24 scrolls "bottom" up to row 23 and pushes "first" off the top. Ending
// it on row 25 scrolls the same area again, so "bottom" reaches row 22 and the cursor lands on row
// 24, not 25.
TEST_F(ConsoleTest, PrintLineOnRow25ScrollsRowsOneTo24AndKeepsRow25) {
  console.move_cursor(1, 1);
  console.print_line("first");
  console.move_cursor(24, 1);
  console.print_line("bottom");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(23), "bottom");
  console.move_cursor(25, 35);
  console.print_line("<CR> to continue");
  EXPECT_EQ(row(25), std::string(34, ' ') + "<CR> to continue");
  EXPECT_EQ(row(22), "bottom");
  EXPECT_EQ(console.screen().cursor_row(), 24);
  EXPECT_EQ(console.screen().cursor_column(), 1);
  console.clear_screen();
  EXPECT_EQ(row(25), "");
}

TEST_F(ConsoleTest, ColourAppliesToLaterText) {
  console.set_foreground(15);
  console.print_text("A");
  console.set_foreground(7);
  console.print_text("B");
  EXPECT_EQ(console.screen().cell(1, 1).foreground, 15);
  EXPECT_EQ(console.screen().cell(1, 2).foreground, 7);
}

// A number is written with a leading space or minus sign and one trailing space: " 7 ", "-3 " and
// " 12 " join up, which explains the two spaces before 12.
TEST_F(ConsoleTest, PrintNumberWritesTheNumberItem) {
  console.print_number(7);
  console.print_number(-3);
  console.print_number(12);
  EXPECT_EQ(row(1), " 7 -3  12");
}

// Column 81 is refused here although the screen model itself uses it for a full row. Each case
// gets its own world because the error ends the program, and the address stays at 0000:0001 with
// the move as the first step.
TEST_F(ConsoleTest, MoveOutsideTheScreenIsIllegalFunctionCall) {
  for (auto [r, c] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}}) {
    VirtualWorld w;
    auto end = w.run([&, row = r, column = c] { w.console.move_cursor(row, column); });
    ASSERT_TRUE(end.has_value());
    EXPECT_NE(end->status, 0);
    EXPECT_EQ(w.trimmed_row(2), "Illegal function call in module KESTA    at address 0000:0001");
    EXPECT_EQ(w.trimmed_row(4), "Hit any key to return to system");
  }
}

// The third backspace finds the line already empty and must not move the cursor left of column 45,
// where the input began.
TEST_F(ConsoleTest, InputLineEchoesAtTheCursorWithBackspace) {
  console.move_cursor(5, 45);
  world.terminal.answer_keys({Key::character('n'),
                              Key::character('o'),
                              {KeyCode::kBackspace, 0},
                              {KeyCode::kBackspace, 0},
                              {KeyCode::kBackspace, 0},
                              Key::character('N'),
                              {KeyCode::kEnter, 0}});
  EXPECT_EQ(console.read_input_line(), "N");
  EXPECT_EQ(row(5), std::string(44, ' ') + "N");
  EXPECT_EQ(console.screen().cursor_row(), 6);
}

// The refused line uses up the first scripted answer, so the retry takes the second. Each attempt
// keeps its own row, with the message between them.
TEST_F(ConsoleTest, CommaAnswerShowsRedoFromStartAndReadsAgain) {
  console.move_cursor(10, 1);
  world.terminal.answer("1,2");
  world.terminal.answer("3");
  EXPECT_EQ(console.read_input_line(), "3");
  EXPECT_EQ(row(10), "1,2");
  EXPECT_EQ(row(11), "Redo from start");
  EXPECT_EQ(row(12), "3");
}

// 255 characters fill three rows of 80 and leave 15 on row 4. The other 45 are neither returned
// nor echoed.
TEST_F(ConsoleTest, LongLineWrapsAndKeeps255Characters) {
  console.move_cursor(1, 1);
  world.terminal.answer(std::string(300, 'z'));
  EXPECT_EQ(console.read_input_line(), std::string(255, 'z'));
  EXPECT_EQ(row(4), std::string(15, 'z'));
}

TEST_F(ConsoleTest, BackspaceAcrossAWrapFromRow25TakesTheCharacterOffRow25) {
  // Row 25 stays put when the line ends there; the rows above move up.
  console.move_cursor(25, 1);
  // The 80 characters fill row 25, so "b" ends the line and lands on row 24 after a scroll. The
  // first backspace removes it, the second goes back to column 80 of row 25, and "Z" takes that
  // place. Enter scrolls once more, so row 23 would show the "b" had it been left behind.
  std::vector<Key> keys(80, Key::character('a'));
  keys.push_back(Key::character('b'));
  keys.push_back({KeyCode::kBackspace, 0});
  keys.push_back({KeyCode::kBackspace, 0});
  keys.push_back(Key::character('Z'));
  keys.push_back({KeyCode::kEnter, 0});
  world.terminal.answer_keys(keys);
  EXPECT_EQ(console.read_input_line(), std::string(79, 'a') + "Z");
  EXPECT_EQ(row(25), std::string(79, 'a') + "Z");
  EXPECT_EQ(row(23), "");
}

TEST_F(ConsoleTest, ArmedF2DuringTheLineIsSwallowedAndTakenAfterEnter) {
  std::string trace;
  console.bind_key(FunctionKey::kF2, [&] { trace += "F2;"; });
  console.arm_key(FunctionKey::kF2);
  world.terminal.answer_keys(
      {Key::character('a'), {KeyCode::kF2, 0}, Key::character('b'), {KeyCode::kEnter, 0}});
  const std::string answer = console.read_input_line();
  // Added between the read and the next step, so the order in the trace shows that the handler ran
  // at the boundary of print_text and not inside read_input_line.
  trace += "line;";
  console.print_text("next step");
  EXPECT_EQ(answer, "ab");
  EXPECT_EQ(trace, "line;F2;");
}

TEST_F(ConsoleTest, F2PressedWhileOffHasNoEffectAtAllOnTheNextLine) {
  int runs = 0;
  console.bind_key(FunctionKey::kF2, [&] { ++runs; });
  world.terminal.press_at(milliseconds(0), {KeyCode::kF2, 0});
  // Lets the clock run so that the press is seen while F2 is still off; arming comes only
  // afterwards.
  world.runtime.wait_until(milliseconds(10), [] { return false; });
  console.arm_key(FunctionKey::kF2);
  world.terminal.answer("x");
  EXPECT_EQ(console.read_input_line(), "x");
  // Prints nothing, but gives a remembered press a step boundary at which it would run.
  console.print_text("");
  EXPECT_EQ(runs, 0);
}

// The keys arrive during a wait that reads no line, and must be kept in order, Enter included,
// until one is read.
TEST_F(ConsoleTest, TypeAheadReachesTheNextLine) {
  world.terminal.type_at(milliseconds(0), "hi");
  world.terminal.press_at(milliseconds(0), {KeyCode::kEnter, 0});
  world.runtime.wait_until(milliseconds(10), [] { return false; });
  EXPECT_EQ(console.read_input_line(), "hi");
}

TEST_F(ConsoleTest, EndProgramClosesEverythingAndExitsZeroKeepingTheScreen) {
  ClosingCounter res;
  // Declared after the resource, so it is destroyed first and its reset still refers to a live
  // object.
  const OpenRegistration kept_open = console.keep_open(res);
  console.print_text("left as it is");
  auto end = world.run([&] { console.end_program(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  EXPECT_EQ(res.closed, 1);
  EXPECT_EQ(row(1), "left as it is");
}

TEST_F(ConsoleTest, FatalErrorShowsMessageClosesThenWaitsForAKey) {
  world.terminal.set_interactive(true);
  // Later than the 250 ms pause after the message, during which typed keys are thrown away; the
  // clock check below confirms that this key ended the wait.
  world.terminal.type_at(milliseconds(1000), "q");
  std::vector<std::string> order;
  // Samples the screen at the moment of closing: the 14 characters of "Device timeout" on row 2,
  // and the start of row 4, where the prompt will appear.
  struct Res : OpenResource {
    std::vector<std::string>* order;
    const Screen* screen;
    void close_resource() override {
      order->push_back(screen->row_text(2).substr(0, 14));
      order->push_back(screen->row_text(4).substr(0, 3));
    }
  } res;
  res.order = &order;
  res.screen = &console.screen();
  const OpenRegistration kept_open = console.keep_open(res);
  console.set_section(4);
  console.print_text("abc");
  auto end = world.run([&] { console.fatal_error("Device timeout"); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitFatal);
  // The message was on the screen before the close, "Hit any key" only after it.
  EXPECT_EQ(order, (std::vector<std::string>{"Device timeout", "   "}));
  EXPECT_EQ(row(2), "Device timeout in module KESTA    at address 0004:0001");
  EXPECT_EQ(row(4), "Hit any key to return to system");
  EXPECT_EQ(world.clock.now(), milliseconds(1000));
  EXPECT_EQ(console.screen().cursor_row(), 5);
}

// The break text follows the typed "a" on the same row, and the prompt goes on the row below.
TEST_F(ConsoleTest, CtrlBreakInsideAnInputLineShowsBreakAndEndsNonZero) {
  console.move_cursor(3, 1);
  world.terminal.answer_keys({Key::character('a')});
  world.terminal.press_at(milliseconds(1), {KeyCode::kBreak, 0});
  auto end = world.run([&] { console.read_input_line(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitBreak);
  EXPECT_EQ(row(3), "a*Break*");
  EXPECT_EQ(row(4), "Hit any key to return to system");
}

TEST_F(ConsoleTest, CtrlBreakDuringATimedWaitActsAtTheNextConsoleWait) {
  world.terminal.press_at(milliseconds(5), {KeyCode::kBreak, 0});
  world.waits.pause_short();
  // The break at 5 ms did not cut the pause short; it was only remembered. The answer scripted
  // next is ready to be read, yet the break is acted on first.
  EXPECT_EQ(world.clock.now(), milliseconds(660));
  world.terminal.answer("not read");
  auto end = world.run([&] { console.read_input_line(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitBreak);
}

TEST_F(ConsoleTest, AnyKeyAnswersHitAnyKeyButOnlyCharactersAreTyped) {
  world.terminal.set_interactive(true);
  world.terminal.press_at(milliseconds(1000), {KeyCode::kOther, 0});  // Escape, say
  auto end = world.run([&] { console.fatal_error("File not found"); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(world.clock.now(), milliseconds(1000));

  // A second world is needed because the first one's program has ended. Here the same kind of key
  // leaves no trace in the line.
  VirtualWorld line_world;
  line_world.terminal.answer_keys(
      {Key::character('a'), {KeyCode::kOther, 0}, Key::character('b'), {KeyCode::kEnter, 0}});
  EXPECT_EQ(line_world.console.read_input_line(), "ab");
}

// The signal replaces the fatal status with 128 + 15 = 143, but the explanation given with the
// error must still reach the caller.
TEST_F(ConsoleTest, ATerminationWhileAFatalErrorWaitsForItsKeyKeepsTheErrorsNote) {
  world.terminal.set_interactive(true);
  world.terminal.press_at(milliseconds(1000), {KeyCode::kTerminate, 15});
  auto end = world.run(
      [&] { console.fatal_error("Path/File access error", "FARM1.PXL is a FIFO, not a file"); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 128 + 15);
  EXPECT_EQ(end->note, "FARM1.PXL is a FIFO, not a file");
}

// The old break is cleared after the 250 ms pause, so the wait lasts until the "q" at 5000 ms and
// the status remains that of the error rather than of a break.
TEST_F(ConsoleTest, ABreakFromBeforeAFatalErrorIsNoAnswerToHitAnyKey) {
  world.terminal.set_interactive(true);
  world.terminal.press_at(milliseconds(5), {KeyCode::kBreak, 0});
  world.terminal.type_at(milliseconds(5000), "q");
  world.waits.pause_short();  // remembered here, not acted on
  auto end = world.run([&] { console.fatal_error("File not found"); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitFatal);
  EXPECT_EQ(world.clock.now(), milliseconds(5000));
}

TEST_F(ConsoleTest, CtrlBreakWhileTheCloseWaitsForCtsEndsAsABreak) {
  world.terminal.set_interactive(true);
  world.wire.set_cts_at(milliseconds(5), false);
  // Comes while the close is held up by CTS, which has been low since 5 ms. The later "q" answers
  // the prompt that the break puts up.
  world.terminal.press_at(milliseconds(1000), {KeyCode::kBreak, 0});
  world.terminal.type_at(milliseconds(9000), "q");
  auto end = world.run([&] {
    world.open(true);
    world.link.send_text(std::string(100, 'A'));
    world.link.close_link();
    console.end_program();
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitBreak);
  EXPECT_EQ(row(1), "*Break*");
  EXPECT_EQ(row(2), "Hit any key to return to system");
  // CTS stayed low, so the rest of the queue was dropped, and the port was let go.
  const std::size_t sent = world.wire.bytes().size();
  EXPECT_LT(sent, 100u);
  EXPECT_FALSE(world.link.is_open());
}

// Unlike a break, a terminate signal ends the program from within a timed pause: nothing but
// pause_long runs here, and the status is 128 + 15.
TEST_F(ConsoleTest, TerminateSignalClosesAndExitsWithTheSignalStatus) {
  ClosingCounter res;
  const OpenRegistration kept_open = console.keep_open(res);
  world.terminal.press_at(milliseconds(100), {KeyCode::kTerminate, 15});
  auto end = world.run([&] { world.waits.pause_long(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 143);
  EXPECT_EQ(res.closed, 1);
}

}  // namespace
}  // namespace kesta
