/*
 * Writes floats as text with a sign position, and cuts or pads fields. A number is first rounded
 * to seven significant digits, and the digits left after dropping zeros, with the exponent, choose
 * between fixed and exponent form.
 */
#include "text/number_forms.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kesta {

namespace {
constexpr int kSignificantDigits = 7;
}

std::string number_text(float value) {
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : " Inf";
  const std::string sign = std::signbit(value) && value != 0.0f ? "-" : " ";
  const double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0.0) return " 0";

  // Seven significant digits, d.dddddde+xx, then the digits without trailing zeros.
  char buf[32];
  // Rounding comes before the exponent is read, so a carry into a new leading digit is already in
  // it.
  std::snprintf(buf, sizeof buf, "%.*e", kSignificantDigits - 1, magnitude);
  std::string digits;
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int significant = static_cast<int>(digits.size());

  if (exponent >= 0 && exponent < kSignificantDigits) {
    const int whole = exponent + 1;
    // Puts back the dropped zeros: 1200 has digits "12" and exponent 3, so two zeros follow.
    if (significant <= whole) return sign + digits + std::string(whole - significant, '0');
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
  }
  // Zeros after the point count towards the seven: .001 needs 3 places, while 1.234567E-03 would
  // need 9.
  if (exponent < 0 && -exponent - 1 + significant <= kSignificantDigits) {
    return sign + "." + std::string(-exponent - 1, '0') + digits;
  }
  std::string mantissa = digits.substr(0, 1);
  if (significant > 1) mantissa += "." + digits.substr(1);
  char exp_buf[16];
  std::snprintf(exp_buf, sizeof exp_buf, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return sign + mantissa + exp_buf;
}

std::string number_item(float value) { return number_text(value) + " "; }

std::string field_text(std::string_view text, std::size_t width) {
  std::string field(text.substr(0, width));
  field.resize(width, ' ');
  return field;
}

}  // namespace kesta
