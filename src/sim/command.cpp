/*
 * Turns one line of text into a command by peeling slash, letter and blank off the front of a
 * view, then cutting the rest at commas and passing each piece to the number parser. The first
 * piece that fails refuses the whole line, so callers never see half a parameter list.
 */
#include "sim/command.h"

namespace pl790 {

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int> parse_number(std::string_view text) {
  text = trim_blanks(text);
  if (text.empty()) return std::nullopt;
  // The suffix settles the base before a digit is read: "12" gives 12, "12h" gives 18.
  const bool hex = text.back() == 'h' || text.back() == 'H';
  if (hex) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  const int base = hex ? 16 : 10;
  long value = 0;
  for (char c : text) {
    const int d = hex_value(c);
    if (d < 0 || d >= base) return std::nullopt;
    value = value * base + d;
    // Testing after each digit also keeps the sum far from overflow, however long the text is.
    if (value > kMaxParameter) return std::nullopt;
  }
  return static_cast<int>(value);
}

std::optional<Command> parse_command(std::string_view line) {
  Command cmd;
  if (!line.empty() && line.front() == '/') {
    cmd.slash = true;
    line.remove_prefix(1);
  }
  if (line.empty()) return std::nullopt;
  const char letter = line.front();
  if (!((letter >= 'A' && letter <= 'Z') || letter == '?')) return std::nullopt;
  cmd.letter = letter;
  line.remove_prefix(1);
  if (line.empty()) return cmd;
  if (line.front() != ' ') return std::nullopt;
  line.remove_prefix(1);
  while (true) {
    const auto comma = line.find(',');
    // Without a comma, npos takes the rest. A trailing comma leaves an empty piece, which is
    // refused.
    const auto value = parse_number(line.substr(0, comma));
    if (!value) return std::nullopt;
    cmd.params.push_back(*value);
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return cmd;
}

}  // namespace pl790
