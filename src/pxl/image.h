// Images in and out: a PNG of any size made into an 80 x 64 one-bit picture, and a picture
// drawn as a PNG to look at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pxl/bitmap.h"

namespace kesta::pxl {

// Grey levels, 0 black to 255 white, row by row.
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The largest image read, in pixels: more than a photograph has (10000 x 10000).
inline constexpr std::uint64_t kMaxImagePixels = 100'000'000;

// Any PNG (grey, colour, palette, with alpha: transparent parts count as white) of up to
// kMaxImagePixels; the reason when it cannot be read.
std::variant<GrayImage, std::string> read_png(const std::string& path);

// Each new pixel the average of the part of the image it covers, so that thin lines fade
// rather than vanish; the image is stretched to exactly `width` x `height`.
GrayImage scaled(const GrayImage& image, int width, int height);

struct OneBit {
  int threshold = 128;  // pixels darker than this are dark
  bool dither = false;  // Floyd-Steinberg error diffusion around the threshold
};

// `image` must be 80 x 64.
Bitmap to_bitmap(const GrayImage& image, const OneBit& how);

// Dark pixels black, light ones white, each `scale` x `scale`; the reason when it fails.
std::optional<std::string> write_png(const Bitmap& bitmap, const std::string& path, int scale);

}  // namespace kesta::pxl
