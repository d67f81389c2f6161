/*
 * Pins down the accepted and refused spellings of numbers and command lines through tables of
 * short samples. Each loop traces its sample text, so a failure names the input that caused it.
 * The number tests come first because the command parser relies on the same rules for its
 * parameters.
 */
#include "sim/command.h"

#include <gtest/gtest.h>

namespace pl790 {
namespace {

TEST(ParseNumberTest, AcceptsTheFormsHostsWrite) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"230", 230}, {"0", 0},      {" 0", 0},   {"7 ", 7},   {"0BFh", 0xBF},   {"3h", 3},
      {"03h", 3},   {"0FFH", 255}, {"000H", 0}, {"3Fh", 63}, {"65535", 65535},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // ASSERT stops the test here, as reading an empty optional on the next line would be
    // undefined.
    ASSERT_TRUE(parse_number(c.text).has_value());
    EXPECT_EQ(*parse_number(c.text), c.value);
  }
}

TEST(ParseNumberTest, RefusesEverythingElse) {
  // 65536 is one above the limit, and "BF" fails because without a suffix its digits are read as
  // decimal.
  for (const char* text :
       {"", " ", "h", "-3", "2.5", "0bfh", "BF", "1 9", "12x", "65536", "0FFFFFh", "&HFF"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_number(text).has_value());
  }
}

TEST(ParseCommandTest, SplitsSlashLetterAndParameters) {
  const auto box = parse_command("/B 25,48,215,27");
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(box->slash);
  EXPECT_EQ(box->letter, 'B');
  EXPECT_EQ(box->params, (std::vector<int>{25, 48, 215, 27}));

  // The blank after the second comma belongs to the number and is trimmed.
  const auto origin = parse_command("G 0,0, 0");
  ASSERT_TRUE(origin.has_value());
  EXPECT_EQ(origin->params, (std::vector<int>{0, 0, 0}));

  const auto request = parse_command("? 12 ");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->letter, '?');
  EXPECT_EQ(request->params, (std::vector<int>{12}));

  const auto large = parse_command("L");
  ASSERT_TRUE(large.has_value());
  EXPECT_FALSE(large->slash);
  EXPECT_TRUE(large->params.empty());
}

TEST(ParseCommandTest, RefusesBrokenLines) {
  // "//L" fails because one slash is removed and the second is no letter.
  for (const char* line : {"", "/", "b 1,2,3,4", "B1,2,3,4", "B 1,,2", "B 1,2,", "B ", "V-3",
                           "V 2.5", "//L", "L,", "12"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parse_command(line).has_value());
  }
}

}  // namespace
}  // namespace pl790
