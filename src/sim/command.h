// The wire form of one command line: an optional slash, a letter (or "?"), and after one
// blank the parameters separated by commas, each decimal or hexadecimal with an h/H suffix.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace pl790 {

struct Command {
  bool slash = false;
  char letter = 0;          // 'A'..'Z' or '?'
  std::vector<int> params;  // empty for the letter alone
};

// Parameter values above this are refused; no command takes more.
inline constexpr int kMaxParameter = 0xFFFF;

// Decimal digits, or upper-case hexadecimal digits followed by "h" or "H"; blanks around the
// number are allowed (" 0", "7 "). Nothing else.
std::optional<int> parse_number(std::string_view text);

// The syntax of a line only; whether the command exists is the controller's business.
std::optional<Command> parse_command(std::string_view line);

}  // namespace pl790
