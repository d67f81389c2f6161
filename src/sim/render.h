// The display drawn for people in a terminal: Unicode braille, 2 x 4 pixels per character,
// so the 240 x 64 pixels take 120 x 16 characters.
#pragma once

#include <string>
#include <vector>

#include "sim/controller.h"

namespace pl790 {

inline constexpr int kBrailleColumns = kWidth / 2;  // 120
inline constexpr int kBrailleRows = kHeight / 4;    // 16

// The 16 rows of braille, UTF-8, without a frame.
std::vector<std::string> braille_rows(const Display& d);

// One line: the mode, scrolling or wrapping, and the byte counts.
std::string status_line(const Controller& c);

// The display framed and titled "PL790 (simulated)", with the status line under the frame:
// 19 lines, each 122 characters wide at most.
std::vector<std::string> render_braille(const Controller& c);

}  // namespace pl790
