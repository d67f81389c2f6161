/*
 * Checks the script parser from text to commands or errors, with no link and no clock. Tables of
 * single lines go through `parse_script_line`: good ones by way of `one`, which unwraps the
 * result, blank and bad ones directly. The last test feeds `parse_script` several lines at once,
 * to check how lines are counted and where reading stops.
 */
#include "script/script.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

using Kind = ScriptCommand::Kind;

// Unwraps the variant, then the optional. A failure is recorded without ending the test, so the
// remaining rows still run. The default command returned then equals what the row "line" expects,
// so only the recorded failure tells the two apart.
ScriptCommand one(std::string_view text) {
  auto parsed = parse_script_line(text, 1);
  if (auto* e = std::get_if<ScriptError>(&parsed)) {
    ADD_FAILURE() << text << ": " << error_text(*e);
    return {};
  }
  const auto& command = std::get<std::optional<ScriptCommand>>(parsed);
  if (!command) ADD_FAILURE() << text << ": no command";
  return command.value_or(ScriptCommand{});
}

TEST(ScriptTest, EachCommandGivesItsBytesOrItsWait) {
  const struct {
    const char* text;
    Kind kind;
    // A std::string because one row expects five bytes ending in a zero byte; a plain char pointer
    // would lose that last byte.
    std::string bytes;
    int number;  // hundredths or register
  } cases[] = {
      {"line I 0", Kind::kLine, "I 0", 0},
      {"line", Kind::kLine, "", 0},
      {"line ", Kind::kLine, "", 0},
      {"line   two blanks first, two after  ", Kind::kLine, "  two blanks first, two after  ", 0},
      {"line line wait 5", Kind::kLine, "line wait 5", 0},
      {"line \\x03", Kind::kLine, "\x03", 0},
      {"text \\\\", Kind::kText, "\\", 0},
      {"text a\\x5Cb\\xff\\x00", Kind::kText, std::string("a\\b\xff\x00", 5), 0},
      {"text \t#not a comment", Kind::kText, "\t#not a comment", 0},
      {"  ETX", Kind::kByte, "\x03", 0},
      {"EOT  ", Kind::kByte, "\x04", 0},
      {"SO", Kind::kByte, "\x0e", 0},
      {"SI", Kind::kByte, "\x0f", 0},
      {"wait 66", Kind::kWait, "", 66},
      {"wait 0", Kind::kWait, "", 0},
      {"wait 2s", Kind::kWait, "", 200},
      {"wait 1.5s", Kind::kWait, "", 150},
      {"wait 0.06s ", Kind::kWait, "", 6},
      {"read 7", Kind::kRead, "", 7},
      {"read 19", Kind::kRead, "", 19},
  };
  for (const auto& c : cases) {
    const ScriptCommand got = one(c.text);
    EXPECT_EQ(got.kind, c.kind) << c.text;
    EXPECT_EQ(got.bytes, c.bytes) << c.text;
    // Rows that are neither a wait nor a read expect 0 here, which checks that their hundredths
    // stay untouched.
    EXPECT_EQ(c.kind == Kind::kRead ? got.reg : got.hundredths, c.number) << c.text;
  }
}

TEST(ScriptTest, CommentsAndBlankLinesAreNoCommands) {
  for (const char* text : {"", "   ", "# a comment", "  \t# indented", "#line I 0"}) {
    auto parsed = parse_script_line(text, 3);
    // An empty optional is a success, distinct from an error. The assertion must come first, as
    // std::get throws on the wrong alternative.
    ASSERT_TRUE(std::holds_alternative<std::optional<ScriptCommand>>(parsed)) << text;
    EXPECT_FALSE(std::get<std::optional<ScriptCommand>>(parsed)) << text;
  }
}

TEST(ScriptTest, AnErrorNamesItsLineAndColumn) {
  const struct {
    const char* text;
    // Indentation counts: "  Line x" fails at 3. Where something is lacking at the end, the column
    // is one past the last byte: "wait 1.5" has 8 bytes and gives 9.
    int column;
    const char* says;
  } cases[] = {
      {"I 0", 1, "unknown command 'I'"},
      {"  Line x", 3, "unknown command 'Line'"},
      {"text", 5, "followed by one blank"},
      {"text ", 6, "text needs something"},
      {"line\tI 0", 5, "followed by one blank"},
      {"line a\\", 7, "a backslash starts"},
      {"line a\\n", 7, "a backslash starts"},
      {"text \\x4", 6, "two hexadecimal digits"},
      {"text \\xg0", 6, "two hexadecimal digits"},
      {"line I 0\r", 9, "CR LF"},
      {"text \x01", 6, "write it \\x01"},
      {"wait", 5, "followed by one blank"},
      {"wait x", 6, "hundredths of a second"},
      {"wait 1.5", 9, "end it with s"},
      {"wait 1.s", 8, "one or two decimals"},
      {"wait 1.234s", 8, "one or two decimals"},
      {"wait 66 # pause", 9, "a comment takes a line of its own"},
      {"wait 360001", 6, "at most 360000"},
      {"read 256", 6, "from 0 to 255"},
      {"read -1", 6, "from 0 to 255"},
      {"ETX x", 5, "nothing may follow"},
  };
  for (const auto& c : cases) {
    // Any number other than 1 shows that the error carries the caller's line.
    auto parsed = parse_script_line(c.text, 12);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed)) << c.text;
    const ScriptError& e = std::get<ScriptError>(parsed);
    EXPECT_EQ(e.line, 12) << c.text;
    EXPECT_EQ(e.column, c.column) << c.text << ": " << e.message;
    EXPECT_NE(e.message.find(c.says), std::string::npos) << c.text << ": " << e.message;
  }
}

TEST(ScriptTest, AWholeScriptStopsAtItsFirstBadLine) {
  // The comment and the blank line give no command but are counted, so the wait stands at 4. The
  // last line needs no line feed.
  auto good = parse_script("# two\nline I 0\n\nwait 66\nETX");
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptCommand>>(good));
  const auto& commands = std::get<std::vector<ScriptCommand>>(good);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].line, 4);
  EXPECT_EQ(commands[2].line, 5);
  // The fourth line is valid, so the error can only come from "wiat" at 3:1.
  auto bad = parse_script("line I 0\nwait 66\nwiat 66\nline never\n");
  ASSERT_TRUE(std::holds_alternative<ScriptError>(bad));
  EXPECT_EQ(error_text(std::get<ScriptError>(bad)).substr(0, 5), "3:1: ");
}

}  // namespace
}  // namespace kesta
