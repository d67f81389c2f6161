/*
 * Brings a PNG down to a one-bit picture in steps that a caller chains: read_png() decodes to
 * grey, scaled() averages to the wanted size, and to_bitmap() makes each level dark or light.
 * write_png() goes the other way. Both PNG functions use libpng's simplified interface, which
 * leaves the reason for a failure inside the png_image, so the text is copied out before the image
 * is freed.
 */
#include "pxl/image.h"

#include <png.h>

#include <algorithm>
#include <cstdio>

namespace kesta::pxl {

std::variant<GrayImage, std::string> read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    std::string why = image.message;
    png_image_free(&image);
    return why;
  }
  // Refused from the header alone: the pixels are never decoded into memory they would
  // overrun, nor into more memory than a photograph takes.
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // The product is 64 bits wide because 65536 x 65536 would be 0 in 32 bits. Exactly
  // kMaxImagePixels still passes.
  if (pixels > kMaxImagePixels) {
    png_image_free(&image);
    return "the image is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
           " pixels; kesta-pxl takes images of up to " +
           std::to_string(kMaxImagePixels / 1'000'000) + " million pixels";
  }
  // Set before PNG_IMAGE_SIZE, which works out the buffer size from the format: here one byte a
  // pixel.
  image.format = PNG_FORMAT_GRAY;
  GrayImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  const png_color white{255, 255, 255};
  // Grey output has no alpha, so libpng blends transparent parts onto `white`. The row stride of 0
  // means rows without padding, as GrayImage::at() expects.
  if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return why;
  }
  return out;
}

GrayImage scaled(const GrayImage& image, int width, int height) {
  GrayImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height);
  // Source spans in units of 1/(width * height) of a source pixel, so all sums are exact.
  const long long sw = image.width, sh = image.height;
  for (int ty = 0; ty < height; ++ty) {
    const long long y0 = ty * sh, y1 = (ty + 1) * sh;  // in 1/height of a source row
    for (int tx = 0; tx < width; ++tx) {
      const long long x0 = tx * sw, x1 = (tx + 1) * sw;  // in 1/width of a source column
      // Three pixels into two: the first new pixel spans 0 to 3 in half pixels, so it takes weight
      // 2 from the first source pixel and 1 from the second. Levels 0 and 255 give (255 + 1) / 3 =
      // 85.
      long long sum = 0, area = 0;
      for (long long sy = y0 / height; sy * height < y1; ++sy) {
        const long long wy = std::min(y1, (sy + 1) * height) - std::max(y0, sy * height);
        for (long long sx = x0 / width; sx * width < x1; ++sx) {
          const long long wx = std::min(x1, (sx + 1) * width) - std::max(x0, sx * width);
          sum += wx * wy * image.at(static_cast<int>(sx), static_cast<int>(sy));
          area += wx * wy;
        }
      }
      // Adding half the area rounds to nearest. The area comes to sw * sh for each new pixel, so
      // an image with no width or height would divide by zero.
      out.pixels[static_cast<std::size_t>(ty) * width + tx] =
          static_cast<std::uint8_t>((sum + area / 2) / area);
    }
  }
  return out;
}

Bitmap to_bitmap(const GrayImage& image, const OneBit& how) {
  Bitmap bitmap;
  // Kept as doubles because diffused error can push a level below 0 or above 255, which a byte
  // could not hold.
  std::vector<double> level(image.pixels.begin(), image.pixels.end());
  const auto at = [&](int x, int y) -> double& {
    return level[static_cast<std::size_t>(y) * kWidth + x];
  };
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool dark = at(x, y) < how.threshold;
      bitmap.set_dark(x, y, dark);
      if (!how.dither) continue;
      // With a threshold of 128, level 100 turns dark with error 100, and the right neighbour
      // gains 43.75; level 200 turns light with error -55. Shares go only to pixels not yet
      // decided, and those past an edge are dropped.
      const double error = at(x, y) - (dark ? 0.0 : 255.0);
      if (x + 1 < kWidth) at(x + 1, y) += error * 7 / 16;
      if (y + 1 < kHeight) {
        if (x > 0) at(x - 1, y + 1) += error * 3 / 16;
        at(x, y + 1) += error * 5 / 16;
        if (x + 1 < kWidth) at(x + 1, y + 1) += error * 1 / 16;
      }
    }
  }
  return bitmap;
}

std::optional<std::string> write_png(const Bitmap& bitmap, const std::string& path, int scale) {
  const int w = kWidth * scale, h = kHeight * scale;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // At scale 3, output columns 3 to 5 all show bitmap column 1. A scale of 0 would divide by
      // zero once the loop ran, but w and h are then 0.
      pixels[static_cast<std::size_t>(y) * w + x] = bitmap.dark(x / scale, y / scale) ? 0 : 255;
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_GRAY;
  if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return why;
  }
  return std::nullopt;
}

}  // namespace kesta::pxl
