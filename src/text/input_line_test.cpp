/*
 * Checks the text taken from a typed line and, separately, when a comma asks for a new answer.
 */
#include "text/input_line.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

struct LineCase {
  const char* typed;
  const char* answer;
};

class InputAnswerTest : public testing::TestWithParam<LineCase> {};

TEST_P(InputAnswerTest, TrimsAndTakesQuotedText) {
  const InputAnswer a = parse_input_line(GetParam().typed);
  EXPECT_FALSE(a.redo);
  EXPECT_EQ(a.text, GetParam().answer);
}

// Trailing tabs stay because the end loses blanks only, and whatever follows a closing quote is
// dropped, as the z is.
INSTANTIATE_TEST_SUITE_P(Lines, InputAnswerTest,
                         testing::Values(LineCase{"", ""}, LineCase{"   ", ""},
                                         LineCase{"  n  ", "n"}, LineCase{"\t x y \t ", "x y \t"},
                                         LineCase{"\"a,b\"", "a,b"}, LineCase{" \" q \"z", " q "},
                                         LineCase{"\"open", "open"}));

// Quotes that have closed again no longer protect a comma.
TEST(InputAnswerCommaTest, CommaOutsideQuotesAsksAgain) {
  EXPECT_TRUE(parse_input_line("1,2").redo);
  EXPECT_TRUE(parse_input_line("\"a\",b").redo);
  EXPECT_FALSE(parse_input_line("\"a,b\"").redo);
}

}  // namespace
}  // namespace kesta
