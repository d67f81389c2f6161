// The trace's stamps: seconds since the link opened, a point, and the decimals of the unit the
// header names: six (microseconds, time=us) or, in a trace of an older kesta without time=,
// three (milliseconds). The seconds have no leading zeros; stamps never go back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trace_format {

enum class Unit { kMilliseconds, kMicroseconds };

// The header's field that names microseconds; without it the unit is milliseconds.
inline constexpr std::string_view kMicrosecondsField = "time=us";

std::int64_t units_per_second(Unit unit);

// The text of a stamp `units` of `unit` after the opening ("12.345678").
std::string stamp_text(std::int64_t units, Unit unit);

// The units a stamp's text stands for; nullopt unless it is written exactly as stamp_text
// writes it, with at most nine digits of seconds (about 31 years).
std::optional<std::int64_t> parse_stamp(std::string_view text, Unit unit);

// Stamps in microseconds made in place, for a writer with a line per byte: the seconds' digits,
// the same for a thousand stamps, are made once for all of them.
class StampWriter {
 public:
  // The most a stamp takes: twenty digits of seconds, the point, six decimals.
  static constexpr std::size_t kMostChars = 20 + 1 + 6;
  // Writes the stamp of `us` at `out`, which has room for kMostChars, and returns the end.
  char* put(char* out, std::uint64_t us);

 private:
  std::uint64_t seconds_ = ~std::uint64_t{0};
  std::size_t seconds_size_ = 0;
  std::array<char, 20> seconds_text_{};
};

}  // namespace trace_format
