#include "text/viewport_numbers.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kesta {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digit_value(char c, int radix) {
  int d = -1;
  if (is_digit(c)) {
    d = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    d = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    d = c - 'a' + 10;
  }
  return d < radix ? d : -1;
}

// Out-of-range values saturate instead of turning into infinity, which no later form can show.
float to_single(double value) {
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

// The digits after "&": "H" and hexadecimal, "O" and octal, or octal straight away. `i` is
// left past the last digit read; at 0 when there is none.
double radix_value(std::string_view text, std::size_t& i) {
  int radix = 8;
  i = 0;
  if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
    radix = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) {
    ++i;
  }
  const std::size_t first = i;
  double value = 0;
  for (; i < text.size(); ++i) {
    const int d = digit_value(text[i], radix);
    if (d < 0) break;
    value = value * radix + d;
  }
  if (i == first) i = 0;
  return value;
}

// The digits of a run, copied onto `number`; `i` is left on the first character past them.
std::size_t copy_digits(std::string_view text, std::size_t& i, std::string& number) {
  std::size_t digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i, ++digits) number += text[i];
  return digits;
}

// The exponent at `i` (E or D, an optional sign, digits) as strtof reads it, or "" when the
// letter has no digits after it, which ends the number before the letter. `i` is left past
// what was read.
std::string exponent_at(std::string_view text, std::size_t& i) {
  if (i >= text.size()) return "";
  const char letter = text[i];
  if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return "";
  std::size_t at = i + 1;
  std::string exponent = "e";
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) exponent += text[at++];
  if (copy_digits(text, at, exponent) == 0) return "";
  i = at;
  return exponent;
}

// The decimal number is copied into the form strtof reads, so that the conversion to single
// precision is rounded once, from the digits themselves. `i` is left past what was read; at 0
// when no digit was.
float decimal_value(std::string_view text, bool negative, std::size_t& i) {
  std::string number = negative ? "-" : "";
  i = 0;
  std::size_t digits = copy_digits(text, i, number);
  if (i < text.size() && text[i] == '.') {
    number += '.';
    ++i;
    digits += copy_digits(text, i, number);
  }
  if (digits == 0) {
    i = 0;
    return 0;
  }
  number += exponent_at(text, i);
  const float value = std::strtof(number.c_str(), nullptr);
  if (std::isinf(value)) return value < 0 ? -FLT_MAX : FLT_MAX;
  return value;
}

}  // namespace

NumberRead read_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::size_t read = 0;
  float value = 0;
  if (i < text.size() && text[i] == '&') {
    const double magnitude = radix_value(text.substr(i + 1), read);
    value = to_single(negative ? -magnitude : magnitude);
    if (read > 0) ++read;  // the "&"
  } else {
    value = decimal_value(text.substr(i), negative, read);
  }
  return {value, read > 0 ? i + read : 0};
}

float numeric_value(std::string_view text) { return read_number(text).value; }

std::string three_column_field(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "%-Inf" : "Inf";
  double whole = std::round(static_cast<double>(value));
  if (whole == 0) whole = 0;  // -0.4 rounds to a zero without a sign
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  const std::string digits = buf;
  if (digits.size() > 3) return "%" + digits;
  return std::string(3 - digits.size(), ' ') + digits;
}

std::optional<std::string> hex_text(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double x = static_cast<double>(value);
  double whole = std::floor(x);
  const double fraction = x - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  if (whole < -2147483648.0 || whole > 2147483647.0) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(whole));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(bits));
  return buf;
}

}  // namespace kesta
