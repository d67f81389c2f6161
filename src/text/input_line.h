// What an operator's typed line means as an answer.
#pragma once

#include <string>
#include <string_view>

namespace kesta {

inline constexpr std::size_t kLongestInputLine = 255;

struct InputAnswer {
  bool redo = false;  // a comma outside quotes: more than one answer, ask again
  std::string text;
};

// Trims leading blanks and tabs and trailing blanks; a leading double quote takes the text up
// to the next double quote.
InputAnswer parse_input_line(std::string_view typed);

}  // namespace kesta
