#include "sim/png.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace pl790 {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::vector<unsigned char> picture(const Display& d) {
  const std::vector<unsigned char> levels = picture_levels(d);
  std::vector<unsigned char> rgb(levels.size() * 3);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const Rgb c = kPictureColors[levels[i]];
    rgb[3 * i] = c.r;
    rgb[3 * i + 1] = c.g;
    rgb[3 * i + 2] = c.b;
  }
  return rgb;
}

}  // namespace

std::vector<unsigned char> picture_levels(const Display& d) {
  std::vector<unsigned char> levels(static_cast<std::size_t>(kPngWidth) * kPngHeight, 0);
  for (int py = 0; py < kPngHeight; ++py) {
    for (int px = 0; px < kPngWidth; ++px) {
      const int x = px - kPngMargin, y = py - kPngMargin;
      // The last row and column of each pixel's square are the gap between dots.
      if (x >= 0 && y >= 0 && x < kWidth * kPngScale && y < kHeight * kPngScale &&
          x % kPngScale != kPngScale - 1 && y % kPngScale != kPngScale - 1) {
        levels[static_cast<std::size_t>(py) * kPngWidth + px] =
            d.pixel(x / kPngScale, y / kPngScale) ? 2 : 1;
      }
    }
  }
  return levels;
}

bool write_png(const Display& d, const std::string& path) {
  return write_rgb_png(picture(d), kPngWidth, kPngHeight, path);
}

bool write_rgb_png(const std::vector<unsigned char>& rgb, int width, int height,
                   const std::string& path) {
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) {
    rows[y] = const_cast<png_bytep>(&rgb[static_cast<std::size_t>(y) * width * 3]);
  }
  // libpng reports errors by longjmp; nothing with a destructor is created after this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // An earlier write may have failed already (a full disk): the flush alone would not say so.
  return std::fflush(file.get()) == 0 && !std::ferror(file.get());
}

}  // namespace pl790
