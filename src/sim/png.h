// Snapshots of the display as PNG pictures that look like the LCD: each pixel a dark or
// faint dot on a greenish glass, three picture pixels per LCD pixel with a one-pixel gap.
#pragma once

#include <string>
#include <vector>

#include "sim/display.h"

namespace pl790 {

inline constexpr int kPngScale = 3;
inline constexpr int kPngMargin = 6;
inline constexpr int kPngWidth = kWidth * kPngScale + 2 * kPngMargin;
inline constexpr int kPngHeight = kHeight * kPngScale + 2 * kPngMargin;

struct Rgb {
  unsigned char r, g, b;
};
inline constexpr Rgb kGlass{0xA9, 0xC2, 0x8E};
inline constexpr Rgb kDotOff{0x9E, 0xB6, 0x84};
inline constexpr Rgb kDotOn{0x1F, 0x2E, 0x26};

// The picture of the display, one entry a picture pixel, row by row from the top: 0 the
// glass, 1 a faint dot, 2 a dark one; kPictureColors gives their colours in that order.
inline constexpr Rgb kPictureColors[] = {kGlass, kDotOff, kDotOn};
std::vector<unsigned char> picture_levels(const Display& d);

// False when the file cannot be written.
bool write_png(const Display& d, const std::string& path);

// Any picture of `width` x `height` pixels, three bytes a pixel, row by row from the top.
bool write_rgb_png(const std::vector<unsigned char>& rgb, int width, int height,
                   const std::string& path);

}  // namespace pl790
