// The controller's character generator: the built-in 6 x 8 font, the special font that SO
// selects, and the sixteen loadable cells that large text is built from.
#pragma once

#include <array>
#include <cstdint>

namespace pl790 {

// One 6 x 8 cell: eight rows, top first; bit 5 of a row is its leftmost pixel.
using Glyph = std::array<std::uint8_t, 8>;

inline constexpr int kCellWidth = 6;
inline constexpr int kCellHeight = 8;
inline constexpr int kFirstCode = 32;
inline constexpr int kLastCode = 160;

// The built-in glyph of a display character (32..160); a blank cell for any other code.
Glyph builtin_glyph(int code);

// The special font covers "@" and "A" to "P"; other codes keep their built-in glyph.
bool has_special_glyph(int code);
Glyph special_glyph(int code);

// True when pixel (x, y) of the cell is dark; x 0..5 from the left, y 0..7 from the top.
bool glyph_pixel(const Glyph& g, int x, int y);

}  // namespace pl790
