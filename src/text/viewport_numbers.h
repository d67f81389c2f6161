// The number forms of the viewport section: how a typed answer becomes a number, and the
// three-column and hexadecimal texts the walk shows. They follow the PC BASIC the
// demonstration was first written in, with single-precision values throughout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kesta {

// The number at the start of `text`, read as the PC BASIC's VAL reads it: leading blanks, tabs
// and line feeds are skipped; then an optional sign and either "&H" and hexadecimal digits,
// "&O" or "&" and octal digits, or decimal digits with an optional point and an optional
// exponent (E or D, optional sign, digits). Reading stops at the first character that does
// not fit; 0 when no number starts the text. Values beyond the single-precision range become
// the largest single-precision value of their sign, as the PC's overflow did.
float numeric_value(std::string_view text);

// numeric_value's number and how many characters of `text` it took, the blanks before it
// included: 0 when no number starts the text. A text read whole is a number as typed.
struct NumberRead {
  float value = 0;
  std::size_t length = 0;
};
NumberRead read_number(std::string_view text);

// `value` rounded to a whole number (halves away from zero), right-aligned in three columns;
// a value that needs more columns is written in full with "%" in front of it. Values that are
// no number stand as the number text writes them, without its sign position: "NaN", "Inf",
// and "%-Inf" (four columns).
std::string three_column_field(float value);

// `value` rounded to the nearest whole number (halves to even) in upper-case hexadecimal
// digits without leading zeros; a negative value gives the eight digits of its 32-bit two's
// complement. Nothing when the rounded value lies outside the 32-bit signed range, and
// nothing for NaN and the infinities, which have no whole value.
std::optional<std::string> hex_text(float value);

}  // namespace kesta
