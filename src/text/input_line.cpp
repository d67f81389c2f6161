/*
 * Checks the whole line for commas outside quotes before taking any text from it.
 */
#include "text/input_line.h"

namespace kesta {

InputAnswer parse_input_line(std::string_view typed) {
  bool in_quotes = false;
  for (char c : typed) {
    if (c == '"') in_quotes = !in_quotes;
    if (c == ',' && !in_quotes) return {true, {}};
  }
  const auto first = typed.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {false, {}};
  std::string_view rest = typed.substr(first);
  if (rest.front() == '"') {
    rest.remove_prefix(1);
    // Without a closing quote, find gives npos and substr keeps everything left, so "\"open"
    // answers "open".
    return {false, std::string(rest.substr(0, rest.find('"')))};
  }
  const auto last = rest.find_last_not_of(' ');
  return {false, std::string(rest.substr(0, last + 1))};
}

}  // namespace kesta
