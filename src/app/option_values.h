// The values of the options for unattended runs, each read by a function of its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kesta {

// LCD6's range as the operator would type it at its two questions.
struct ViewportRange {
  std::string start;
  std::string end;
  friend bool operator==(const ViewportRange&, const ViewportRange&) = default;
};

// "yes" or "no": whether the controller's CTS line is used.
std::optional<bool> parse_cts_answer(std::string_view text);
// Seconds, whole or with up to three decimals ("3", "0.25"), at most a million.
std::optional<std::chrono::milliseconds> parse_seconds(std::string_view text);
// "START,END": two numbers as LCD6 reads them, e.g. "0,3" or "-1.5,20".
std::optional<ViewportRange> parse_range(std::string_view text);
// A count of 1 or more, at most a million.
std::optional<int> parse_count(std::string_view text);

}  // namespace kesta
