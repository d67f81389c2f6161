#include "text/viewport_numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace kesta {
namespace {

struct ValueCase {
  const char* answer;
  float value;
};

class NumericValueTest : public testing::TestWithParam<ValueCase> {};

// Floats are compared exactly, not within a tolerance, so a result one step off the nearest
// single-precision value fails: "0.1" must give the very value of 0.1f.
TEST_P(NumericValueTest, ReadsTheNumberAtTheStart) {
  EXPECT_EQ(numeric_value(GetParam().answer), GetParam().value) << GetParam().answer;
}

// 16777217 is 2^24 + 1, halfway between two single-precision values, and goes to the even one,
// 16777216. In "&18" the 8 is no octal digit, so reading stops after the 1.
INSTANTIATE_TEST_SUITE_P(
    Answers, NumericValueTest,
    testing::Values(
        // Decimal numbers, with what may come before and after them.
        ValueCase{"17", 17}, ValueCase{" \t\n42", 42}, ValueCase{"-3", -3}, ValueCase{"+7", 7},
        ValueCase{".5", 0.5f}, ValueCase{"2.5", 2.5f}, ValueCase{"0.1", 0.1f},
        ValueCase{"12abc", 12}, ValueCase{"3.5.6", 3.5f}, ValueCase{"7 8", 7},
        // Exponents in both letters; a letter without digits ends the number.
        ValueCase{"1E3", 1000}, ValueCase{"1.5d2", 150}, ValueCase{"25E-2", 0.25f},
        ValueCase{"1E", 1}, ValueCase{"4e+", 4}, ValueCase{"2Ex", 2},
        // Hexadecimal and octal.
        ValueCase{"&H20", 32}, ValueCase{"&hff", 255}, ValueCase{"&HFFFF", 65535},
        ValueCase{"&H1g", 1}, ValueCase{"&O17", 15}, ValueCase{"&17", 15}, ValueCase{"&18", 1},
        ValueCase{"-&H10", -16},
        // No number at the start.
        ValueCase{"", 0}, ValueCase{"abc", 0}, ValueCase{"-", 0}, ValueCase{".", 0},
        ValueCase{"E5", 0}, ValueCase{"&", 0}, ValueCase{"&H", 0}, ValueCase{"&X1", 0},
        ValueCase{"&9", 0},
        // Single precision: the nearest value, and saturation beyond the range.
        ValueCase{"16777217", 16777216}, ValueCase{"1E39", FLT_MAX}, ValueCase{"-1E39", -FLT_MAX},
        ValueCase{"&H1000000000000000000000000000000000", FLT_MAX}, ValueCase{"1E-60", 0}));

// What a number took of its text: the blanks before it and every character it read, no more.
TEST(ReadNumberTest, TakesTheCharactersOfTheNumberItReads) {
  const std::pair<const char*, std::size_t> cases[] = {
      {"17", 2},    {" \t\n42", 5}, {"-3", 2},    {"+7", 2},    {".5", 2},  {"3.5.6", 3},
      {"7 8", 1},   {"3E9", 3},     {"1.5d2", 5}, {"25E-2", 5}, {"1E", 1},  {"4e+", 1},
      {"2Ex", 1},   {"&H20", 4},    {"&H1g", 3},  {"&O17", 4},  {"&17", 3}, {"&18", 2},
      {"-&H10", 5}, {"", 0},        {"abc", 0},   {"-", 0},     {".", 0},   {"E5", 0},
      {"&", 0},     {"&H", 0},      {"&X1", 0},   {"&9", 0},    {"  ", 0},
  };
  for (const auto& [text, length] : cases) {
    EXPECT_EQ(read_number(text).length, length) << '"' << text << '"';
    EXPECT_EQ(read_number(text).value, numeric_value(text)) << '"' << text << '"';
  }
}

struct FieldCase {
  float value;
  const char* text;
};

class ThreeColumnFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(ThreeColumnFieldTest, RightAlignsTheRoundedValue) {
  EXPECT_EQ(three_column_field(GetParam().value), GetParam().text) << GetParam().value;
}

// The width is judged after rounding: 999.5 becomes 1000, needs four columns and gets the "%". The
// sign takes a column too, so -99 fits and -100 does not. -0.4 rounds to zero and shows no minus.
INSTANTIATE_TEST_SUITE_P(
    Values, ThreeColumnFieldTest,
    testing::Values(FieldCase{0, "  0"}, FieldCase{17, " 17"}, FieldCase{255, "255"},
                    FieldCase{-3, " -3"}, FieldCase{-99, "-99"}, FieldCase{2.5f, "  3"},
                    FieldCase{-2.5f, " -3"}, FieldCase{254.4f, "254"}, FieldCase{-0.4f, "  0"},
                    FieldCase{999.5f, "%1000"}, FieldCase{1000, "%1000"}, FieldCase{-100, "%-100"},
                    FieldCase{1e10f, "%10000000000"}, FieldCase{NAN, "NaN"}, FieldCase{-NAN, "NaN"},
                    FieldCase{INFINITY, "Inf"}, FieldCase{-INFINITY, "%-Inf"}));

struct HexCase {
  float value;
  std::optional<std::string> text;
};

class HexTextTest : public testing::TestWithParam<HexCase> {};

TEST_P(HexTextTest, RoundsHalvesToEvenInThirtyTwoBits) {
  EXPECT_EQ(hex_text(GetParam().value), GetParam().text) << GetParam().value;
}

// Near 2^31 the neighbouring floats are 2147483520 below and, on the negative side, -2147483904
// beyond -2^31, so these rows test the closest values inside and outside the range. 2.5 gives 2
// here, though three_column_field makes it 3.
INSTANTIATE_TEST_SUITE_P(
    Values, HexTextTest,
    testing::Values(HexCase{0, "0"}, HexCase{10, "A"}, HexCase{255, "FF"}, HexCase{256, "100"},
                    HexCase{-1, "FFFFFFFF"}, HexCase{-2, "FFFFFFFE"}, HexCase{0.5f, "0"},
                    HexCase{1.5f, "2"}, HexCase{2.5f, "2"}, HexCase{2.6f, "3"},
                    HexCase{-2.5f, "FFFFFFFE"}, HexCase{-0.4f, "0"},
                    HexCase{2147483520.0f, "7FFFFF80"}, HexCase{-2147483648.0f, "80000000"},
                    HexCase{2147483648.0f, std::nullopt}, HexCase{-2147483904.0f, std::nullopt},
                    HexCase{FLT_MAX, std::nullopt}, HexCase{NAN, std::nullopt},
                    HexCase{-NAN, std::nullopt}, HexCase{INFINITY, std::nullopt},
                    HexCase{-INFINITY, std::nullopt}));

}  // namespace
}  // namespace kesta
