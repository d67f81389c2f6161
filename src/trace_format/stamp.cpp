#include "trace_format/stamp.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace trace_format {

namespace {

constexpr std::size_t kMaxSecondsDigits = 9;

constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

std::size_t decimals(Unit unit) { return unit == Unit::kMicroseconds ? 6 : 3; }

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::int64_t units_per_second(Unit unit) { return unit == Unit::kMicroseconds ? 1'000'000 : 1'000; }

std::string stamp_text(std::int64_t units, Unit unit) {
  const std::int64_t per_second = units_per_second(unit);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%lld.%0*lld", static_cast<long long>(units / per_second),
                static_cast<int>(decimals(unit)), static_cast<long long>(units % per_second));
  return buf;
}

std::optional<std::int64_t> parse_stamp(std::string_view text, Unit unit) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > kMaxSecondsDigits ||
      text.size() != dot + 1 + decimals(unit)) {
    return std::nullopt;
  }
  if (dot > 1 && text[0] == '0') return std::nullopt;  // no leading zeros
  std::int64_t units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == dot) continue;
    if (!digit(text[i])) return std::nullopt;
    units = units * 10 + (text[i] - '0');
  }
  return units;
}

char* StampWriter::put(char* out, std::uint64_t us) {
  const std::uint64_t seconds = us / 1'000'000;
  if (seconds != seconds_) {
    seconds_ = seconds;
    char* const text = seconds_text_.data();
    seconds_size_ = static_cast<std::size_t>(
        std::to_chars(text, text + seconds_text_.size(), seconds).ptr - text);
  }
  // Copied whole, the digits and what follows them, and then written over: a fixed-size copy.
  std::memcpy(out, seconds_text_.data(), seconds_text_.size());
  out += seconds_size_;
  *out++ = '.';
  const auto value = static_cast<std::uint32_t>(us % 1'000'000);
  const auto pair = [](std::uint32_t two_digits) {
    return &kDigitPairs[std::size_t{2} * two_digits];
  };
  std::memcpy(out, pair(value / 10'000), 2);
  std::memcpy(out + 2, pair(value / 100 % 100), 2);
  std::memcpy(out + 4, pair(value % 100), 2);
  return out + 6;
}

}  // namespace trace_format
