/*
 * Pins the exact text of numbers and fields, including the sign position, the blank after an item
 * and the padding.
 */
#include "text/number_forms.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

struct NumberCase {
  float value;
  const char* text;
};

class NumberTextTest : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextTest, WritesSignPositionAndDigits) {
  EXPECT_EQ(number_text(GetParam().value), GetParam().text);
}

// The pairs sit on both sides of each switch of form: 9999999 is the last whole number in fixed
// notation and 1e7 the first with an exponent. Negative zero must show a blank, not a minus.
INSTANTIATE_TEST_SUITE_P(
    Forms, NumberTextTest,
    testing::Values(NumberCase{0, " 0"}, NumberCase{-0.0f, " 0"}, NumberCase{7, " 7"},
                    NumberCase{19, " 19"}, NumberCase{255, " 255"}, NumberCase{-3, "-3"},
                    NumberCase{0.5f, " .5"}, NumberCase{2.5f, " 2.5"}, NumberCase{-0.25f, "-.25"},
                    NumberCase{0.1f, " .1"}, NumberCase{1234567, " 1234567"},
                    NumberCase{9999999, " 9999999"}, NumberCase{123.4567f, " 123.4567"},
                    NumberCase{0.001f, " .001"}, NumberCase{12345678, " 1.234568E+07"},
                    NumberCase{1e7f, " 1E+07"}, NumberCase{-2.5e9f, "-2.5E+09"},
                    NumberCase{1e-8f, " 1E-08"}, NumberCase{1.234567e-3f, " 1.234567E-03"}));

TEST(NumberFormsTest, NumberItemAddsOneBlank) {
  EXPECT_EQ(number_item(7), " 7 ");
  EXPECT_EQ(number_item(12), " 12 ");
}

TEST(NumberFormsTest, FieldPadsOrCuts) {
  EXPECT_EQ(field_text("This is a new Label for Display", 34),
            "This is a new Label for Display   ");
  // This text is exactly 34 characters long, so it must come back unchanged, neither cut nor
  // padded.
  EXPECT_EQ(field_text("  J  F  M  A  M  J  J  A  S  O net", 34),
            "  J  F  M  A  M  J  J  A  S  O net");
  EXPECT_EQ(field_text("abcdef", 3), "abc");
  EXPECT_EQ(field_text("", 2), "  ");
}

}  // namespace
}  // namespace kesta
