#include "app/option_values.h"

#include <cctype>

#include "text/viewport_numbers.h"

namespace kesta {

namespace {

constexpr long long kLargest = 1'000'000;

bool all_digits(std::string_view s) {
  // The loop alone would let an empty string pass, and "3." would then count as a number of
  // seconds.
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A number as a person types it at LCD6's questions, read as the section reads the answer
// (3E9, &H3E8, -1.5), whole and with nothing around it. Short enough to fit the input line
// and to keep its digits.
bool is_typed_number(std::string_view s) {
  constexpr std::size_t kLongest = 12;
  if (s.empty() || s.size() > kLongest || std::isspace(static_cast<unsigned char>(s.front()))) {
    return false;
  }
  return read_number(s).length == s.size();
}

}  // namespace

std::optional<bool> parse_cts_answer(std::string_view text) {
  if (text == "yes") return true;
  if (text == "no") return false;
  return std::nullopt;
}

std::optional<std::chrono::milliseconds> parse_seconds(std::string_view text) {
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction;
  if (point != std::string_view::npos) {
    fraction = text.substr(point + 1);
    if (!all_digits(fraction) || fraction.size() > 3) return std::nullopt;
  }
  if (!all_digits(whole) || whole.size() > 7) return std::nullopt;
  const long long seconds = std::stoll(std::string(whole));
  long long millis = 0;
  // Places not typed count as zeros: "0.25" runs through 2 and 25 to 250.
  for (std::size_t i = 0; i < 3; ++i)
    millis = millis * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  // Seven digits reach 9,999,999, so the length check alone does not keep the limit.
  if (seconds > kLargest || (seconds == kLargest && millis > 0)) return std::nullopt;
  return std::chrono::milliseconds(seconds * 1000 + millis);
}

std::optional<ViewportRange> parse_range(std::string_view text) {
  const auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Only the first comma splits: "0,3,4" leaves "3,4" as the end, which is then refused.
  ViewportRange range{std::string(text.substr(0, comma)), std::string(text.substr(comma + 1))};
  if (!is_typed_number(range.start) || !is_typed_number(range.end)) return std::nullopt;
  return range;
}

std::optional<int> parse_count(std::string_view text) {
  if (!all_digits(text) || text.size() > 7) return std::nullopt;
  const long long n = std::stoll(std::string(text));
  if (n < 1 || n > kLargest) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace kesta
