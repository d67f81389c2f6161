#include "app/option_values.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

using std::chrono::milliseconds;

TEST(OptionValuesTest, CtsAnswerIsYesOrNo) {
  EXPECT_EQ(parse_cts_answer("yes"), true);
  EXPECT_EQ(parse_cts_answer("no"), false);
  // The match is exact: other case, a short form or a trailing blank is refused.
  for (const char* bad : {"", "y", "n", "YES", "No", "yes "}) {
    EXPECT_EQ(parse_cts_answer(bad), std::nullopt) << bad;
  }
}

TEST(OptionValuesTest, SecondsAreWholeOrWithUpToThreeDecimals) {
  // The cases around 1000000 pin the limit to the millisecond. The twenty-digit one has to be
  // turned away by its length, as converting it would overflow.
  const std::pair<const char*, std::optional<milliseconds>> cases[] = {
      {"0", milliseconds(0)},
      {"3", milliseconds(3000)},
      {"0.25", milliseconds(250)},
      {"1.5", milliseconds(1500)},
      {"2.125", milliseconds(2125)},
      {"007", milliseconds(7000)},
      {"1000000", milliseconds(1'000'000'000)},
      {"1000000.001", std::nullopt},
      {"1000001", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"0.0001", std::nullopt},
      {"", std::nullopt},
      {".5", std::nullopt},
      {"3.", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1e3", std::nullopt},
      {"1s", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_seconds(text), expected) << text;
}

TEST(OptionValuesTest, RangeIsTwoNumbersAsLcd6ReadsThem) {
  const std::pair<const char*, std::optional<ViewportRange>> cases[] = {
      {"0,3", ViewportRange{"0", "3"}},
      {"250,255", ViewportRange{"250", "255"}},
      {"-1.5,.5", ViewportRange{"-1.5", ".5"}},
      {"10,2", ViewportRange{"10", "2"}},  // the walk then shows no row, as LCD6 does
      {"0", std::nullopt},
      {"0,", std::nullopt},
      {",3", std::nullopt},
      {"0,3,4", std::nullopt},
      {"0 ,3", std::nullopt},
      {"a,3", std::nullopt},
      // Every form the answer takes when typed: an exponent, a sign, hexadecimal, octal.
      {"3E9,3E9", ViewportRange{"3E9", "3E9"}},
      {"0,1e3", ViewportRange{"0", "1e3"}},
      {"+2,2.5D1", ViewportRange{"+2", "2.5D1"}},
      {"&H10,&O17", ViewportRange{"&H10", "&O17"}},
      {"0,1e", std::nullopt},  // the letter is no part of the number
      {"&,3", std::nullopt},
      {"&H,3", std::nullopt},
      {"0,3 ", std::nullopt},
      {"-,3", std::nullopt},
      {"0,.", std::nullopt},
      {"1234567890123,1", std::nullopt},  // longer than a number the range can take
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_range(text), expected) << text;
}

TEST(OptionValuesTest, CountIsOneOrMore) {
  EXPECT_EQ(parse_count("1"), 1);
  EXPECT_EQ(parse_count("12"), 12);
  EXPECT_EQ(parse_count("1000000"), 1'000'000);
  // "1000001" passes the length check and fails on the limit; "99999999999" already fails on its
  // length.
  for (const char* bad : {"0", "-1", "", "1.5", "x", "1000001", "99999999999"}) {
    EXPECT_EQ(parse_count(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kesta
