#include "platform/posix/plain_terminal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <sstream>
#include <vector>

namespace kesta {
namespace {

// Row and column count from 1, so (1, 20) is cells[0][19]. Nothing is clipped: the text must fit
// in its row.
void put(ScreenCells& cells, int row, int column, std::string_view text) {
  for (char c : text) cells[row - 1][column++ - 1].ch = c;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PlainTerminalTest, TheScreenIsARuleThenEveryRowWithoutTrailingBlanks) {
  ScreenCells cells{};
  put(cells, 1, 20, "    PL790 Demo on LCD      ");
  put(cells, 12, 1, std::string(80, 'x'));
  put(cells, 25, 35, "<CR> to continue");
  put(cells, 3, 1, std::string("a\0b\x7f\xe9", 5));
  const std::vector<std::string> lines = lines_of(screen_text(cells));
  ASSERT_EQ(lines.size(), 26u);
  EXPECT_EQ(lines[0], std::string(80, '-'));
  EXPECT_EQ(lines[1], std::string(19, ' ') + "    PL790 Demo on LCD");
  EXPECT_EQ(lines[2], "");
  // Bytes a text terminal cannot show: a blank for 0, '?' for the rest.
  EXPECT_EQ(lines[3], "a b??");
  EXPECT_EQ(lines[12], std::string(80, 'x'));
  EXPECT_EQ(lines[25], std::string(34, ' ') + "<CR> to continue");
  // A named screen names itself in the rule, which keeps its width.
  EXPECT_EQ(lines_of(screen_text(cells, "LCD3"))[0], "-- LCD3 " + std::string(72, '-'));
}

TEST(PlainTerminalTest, WritesTheScreenAsLastDrawnWhenALineIsAskedFor) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    PlainTerminal terminal(out);
    EXPECT_FALSE(terminal.interactive());
    EXPECT_EQ(terminal.size().rows, 25);
    ScreenCells cells{};
    put(cells, 5, 15, "Is the PL790 CTS used?       [Y]");
    terminal.draw(cells, 5, 45);
    put(cells, 5, 15, "changed, not drawn");
    terminal.show_input_cursor(true);
    terminal.show_input_cursor(false);
    terminal.name_screens([] { return std::string("end"); });
    terminal.write_screen();
  }
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
  std::fclose(out);
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 52u);  // once for the line, once at the end
  EXPECT_EQ(lines[5], std::string(14, ' ') + "Is the PL790 CTS used?       [Y]");
  EXPECT_EQ(lines[26 + 5], lines[5]);
  EXPECT_EQ(lines[0], std::string(80, '-'));
  EXPECT_EQ(lines[26], "-- end " + std::string(73, '-'));
}

TEST(PlainTerminalTest, CtrlCIsTheBreakAndTheEndingSignalsEnd) {
  PlainTerminal terminal(stdout);
  EXPECT_EQ(terminal.read_key(), std::nullopt);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(terminal.read_key(), (Key{KeyCode::kBreak, 0}));
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(terminal.read_key(), (Key{KeyCode::kTerminate, SIGTERM}));
  // A window that changes size is nothing here.
  ASSERT_EQ(raise(SIGWINCH), 0);
  EXPECT_EQ(terminal.read_key(), std::nullopt);
  EXPECT_EQ(terminal.read_key(), std::nullopt);
}

}  // namespace
}  // namespace kesta
