#include "script/script.h"

#include <gtest/gtest.h>

#include <optional>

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
      {"wait 2h", 7, "(wait 66) or seconds (wait 1.5s), no other unit"},
      {"read 7 expect", 14, "followed by one blank"},
      {"read 7 expect ", 15, "expect takes the reply as one word"},
      {"read 7 expect \x01", 15, "write it \\x01"},
      {"read 7 within 0", 15, "within 1 at least"},
      {"read 7 within 600.01s", 15, "at most 60000"},
      {"read 7 within 1h", 16, "(within 66) or seconds"},
      {"read 7 expect a expect b", 17, "expect is given twice"},
      {"read 7 # x", 8, "then expect TEXT or within TIME"},
      {"read 7x", 6, "from 0 to 255"},
      {"read 256", 6, "from 0 to 255"},
      {"read -1", 6, "from 0 to 255"},
      {"ETX x", 5, "nothing may follow"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_script_line(c.text, 12);
    ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed)) << c.text;
    const ScriptError& e = std::get<ScriptError>(parsed);
    EXPECT_EQ(e.line, 12) << c.text;
    EXPECT_EQ(e.column, c.column) << c.text << ": " << e.message;
    EXPECT_NE(e.message.find(c.says), std::string::npos) << c.text << ": " << e.message;
  }
}

TEST(ScriptTest, AReadTakesExpectAndWithinInEitherOrder) {
  const struct {
    const char* text;
    int reg;
    std::optional<std::string> expect;
    int within;
  } cases[] = {
      {"read 7 expect 0BF", 7, "0BF", 0},
      {"read 7 within 2s", 7, std::nullopt, 200},
      {"read 18  within 50 expect 79 ", 18, "79", 50},
      {"read 0 expect a\\x20b within 1.5s", 0, "a b", 150},
      {"read 1 expect expect", 1, "expect", 0},
      {"read 2 within 600s", 2, std::nullopt, 60'000},
  };
  for (const auto& c : cases) {
    const ScriptCommand got = one(c.text);
    EXPECT_EQ(got.kind, Kind::kRead) << c.text;
    EXPECT_EQ(got.reg, c.reg) << c.text;
    EXPECT_EQ(got.expect, c.expect) << c.text;
    EXPECT_EQ(got.within, c.within) << c.text;
  }
}

// What a message shows of the user's bytes: escaped as the trace writes them, and cut.
TEST(ScriptTest, AnUnknownWordIsShownEscapedAndCut) {
  auto parsed = parse_script_line("\x1b]0;owned\x07" + std::string(100'000, 'A'), 1);
  ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed));
  const std::string& says = std::get<ScriptError>(parsed).message;
  EXPECT_NE(says.find("'\\x1b]0;owned\\x07AAA"), std::string::npos) << says;
  EXPECT_EQ(says.find('\x1b'), std::string::npos);
  EXPECT_LT(says.size(), 300u);
}

TEST(ScriptTest, ACommandIsWrittenBackAsAScriptWritesIt) {
  for (const char* text : {"line I 0", "line", "text a\\x0db", "SO", "wait 1.50s", "read 7",
                           "read 7 expect 0BF within 2.00s"}) {
    EXPECT_EQ(command_text(one(text)), text);
  }
}

TEST(ScriptTest, AWholeScriptGivesEveryErrorAtOnce) {
  auto good = parse_script("# two\nline I 0\n\nwait 66\nETX");
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptCommand>>(good));
  const auto& commands = std::get<std::vector<ScriptCommand>>(good);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[1].line, 4);
  EXPECT_EQ(commands[2].line, 5);
  auto bad = parse_script("line I 0\nwait 2h\nwiat 66\nline never\nread 7 x\n");
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptError>>(bad));
  const auto& errors = std::get<std::vector<ScriptError>>(bad);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(error_text(errors[0]).substr(0, 5), "2:7: ");
  EXPECT_EQ(error_text(errors[1]).substr(0, 5), "3:1: ");
  EXPECT_EQ(error_text(errors[2]).substr(0, 5), "5:8: ");
}

// The reader is fed in pieces that split lines anywhere, as a pipe gives them.
TEST(ScriptTest, AScriptReadInPiecesIsTheSameScript) {
  const std::string text = "line I 0\nwait 66\n# c\nread 7 expect 0BF\ntext abc";
  for (std::size_t piece : {1u, 2u, 5u, 1000u}) {
    ScriptReader reader;
    for (std::size_t at = 0; at < text.size(); at += piece) reader.feed(text.substr(at, piece));
    reader.finish();
    EXPECT_TRUE(reader.errors().empty()) << piece;
    EXPECT_EQ(reader.commands(), std::get<std::vector<ScriptCommand>>(parse_script(text))) << piece;
  }
}

TEST(ScriptTest, TheReaderIsBounded) {
  {
    // A line past the bound is one error and is skipped; the lines after it are read.
    ScriptReader reader;
    reader.feed("line " + std::string(kLongestScriptLine, 'x') + "\nwiat\n");
    reader.finish();
    ASSERT_EQ(reader.errors().size(), 2u);
    EXPECT_EQ(reader.errors()[0].line, 1);
    EXPECT_NE(reader.errors()[0].message.find("longer than"), std::string::npos);
    EXPECT_EQ(reader.errors()[1].line, 2);
  }
  {
    // A stream that never ends (a device of zeros) stops at the script's bound, with no line
    // held that is longer than a line.
    ScriptReader reader;
    const std::string zeros(1 << 20, '\0');
    std::size_t fed = 0;
    while (reader.feed(zeros)) fed += zeros.size();
    EXPECT_LE(fed, kLongestScript);
    ASSERT_FALSE(reader.errors().empty());
    EXPECT_NE(reader.errors().back().message.find("MiB"), std::string::npos);
  }
  {
    // Errors stop the reading at their bound.
    ScriptReader reader;
    std::size_t lines = 0;
    while (reader.feed("wiat\n")) ++lines;
    EXPECT_EQ(lines + 1, kMostScriptErrors);
    EXPECT_EQ(reader.errors().size(), kMostScriptErrors);
  }
}

}  // namespace
}  // namespace kesta
