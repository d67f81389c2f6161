#include "pxl/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>

#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta::pxl {
namespace {

GrayImage image(int w, int h, std::uint8_t (*level)(int x, int y)) {
  GrayImage g{w, h, {}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) g.pixels.push_back(level(x, y));
  }
  return g;
}

int dark_count(const Bitmap& b, int x0, int x1) {
  int n = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = x0; x < x1; ++x) n += b.dark(x, y) ? 1 : 0;
  }
  return n;
}

TEST(ImageTest, ScalingAveragesWhatEachNewPixelCovers) {
  // Down by whole numbers: 2 x 2 blocks of 0, 100, 200 and 40 average exactly.
  const GrayImage four = image(4, 2, [](int x, int y) -> std::uint8_t {
    static const std::uint8_t v[2][4] = {{0, 100, 200, 40}, {100, 0, 40, 200}};
    return v[y][x];
  });
  const GrayImage halved = scaled(four, 2, 1);
  EXPECT_EQ(halved.pixels, (std::vector<std::uint8_t>{50, 120}));
  // Down by a fraction: three pixels into two, the middle one shared half and half.
  const GrayImage three = image(3, 1, [](int x, int) -> std::uint8_t { return x == 1 ? 255 : 0; });
  EXPECT_EQ(scaled(three, 2, 1).pixels, (std::vector<std::uint8_t>{85, 85}));
  // Up: each pixel repeated.
  const GrayImage one = image(1, 1, [](int, int) -> std::uint8_t { return 7; });
  EXPECT_EQ(scaled(one, 80, 64).pixels, std::vector<std::uint8_t>(80 * 64, 7));
}

TEST(ImageTest, AThresholdMakesDarkerPixelsDarkAndDitheringKeepsTheGreyLevel) {
  const GrayImage ramp = image(
      80, 64, [](int x, int) -> std::uint8_t { return static_cast<std::uint8_t>(x * 255 / 79); });
  const Bitmap plain = to_bitmap(ramp, OneBit{});
  for (int x = 0; x < kWidth; ++x) EXPECT_EQ(plain.dark(x, 10), x * 255 / 79 < 128) << x;
  const Bitmap lighter = to_bitmap(ramp, OneBit{32, false});
  EXPECT_EQ(dark_count(lighter, 0, 80), 10 * 64);  // levels 0 to 29 are below 32

  const Bitmap dithered = to_bitmap(ramp, OneBit{128, true});
  // Each band of 16 columns about as dark as its grey: the ramp gets lighter to the right.
  int previous = 16 * 64 + 1;
  for (int band = 0; band < 5; ++band) {
    const int dark = dark_count(dithered, band * 16, band * 16 + 16);
    const double grey = (band * 16 + 7.5) * 255 / 79;
    EXPECT_NEAR(dark, (1 - grey / 255) * 16 * 64, 16 * 64 * 0.06) << "band " << band;
    EXPECT_LT(dark, previous);
    previous = dark;
  }
}

TEST(ImageTest, APictureWrittenAndReadBackAtAnyScaleIsThePicture) {
  const ScratchDirectory dir("pxl_image");
  Bitmap b;
  for (int y = 0; y < kHeight; ++y) b.set_dark((y * 5) % kWidth, y, true);
  b.set_dark(79, 0, true);
  for (int scale : {1, 3}) {
    const std::string path = (dir.path() / ("p" + std::to_string(scale) + ".png")).string();
    ASSERT_FALSE(write_png(b, path, scale));
    auto read = read_png(path);
    ASSERT_TRUE(std::holds_alternative<GrayImage>(read)) << std::get<std::string>(read);
    const GrayImage& g = std::get<GrayImage>(read);
    EXPECT_EQ(g.width, 80 * scale);
    EXPECT_EQ(g.height, 64 * scale);
    EXPECT_EQ(g.at(0, 0), 0);  // dark is black
    EXPECT_EQ(g.at(scale, 0), 255);
    EXPECT_TRUE(to_bitmap(scaled(g, kWidth, kHeight), OneBit{}) == b) << scale;
  }
  EXPECT_TRUE(write_png(b, (dir.path() / "no" / "such.png").string(), 1));
}

TEST(ImageTest, AColourImageWithTransparencyReadsAsGreyOnWhite) {
  const ScratchDirectory dir("pxl_image");
  const std::string path = (dir.path() / "rgba.png").string();
  // Opaque black, transparent black, opaque blue.
  const std::uint8_t rgba[] = {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255};
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = 3;
  out.height = 1;
  out.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&out, path.c_str(), 0, rgba, 0, nullptr));
  auto read = read_png(path);
  ASSERT_TRUE(std::holds_alternative<GrayImage>(read));
  const GrayImage& g = std::get<GrayImage>(read);
  EXPECT_EQ(g.at(0, 0), 0);
  EXPECT_EQ(g.at(1, 0), 255);
  EXPECT_GT(g.at(2, 0), 0);
  EXPECT_LT(g.at(2, 0), 128);  // blue is a dark grey

  std::FILE* f = std::fopen((dir.path() / "text.png").c_str(), "w");
  std::fputs("not a picture", f);
  std::fclose(f);
  EXPECT_TRUE(std::holds_alternative<std::string>(read_png((dir.path() / "text.png").string())));
  EXPECT_TRUE(std::holds_alternative<std::string>(read_png((dir.path() / "none.png").string())));
}

// The PNG form of a chunk: length, type, data, and the CRC of type and data.
std::string chunk(const std::string& type, const std::string& data) {
  const auto big_endian = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : type + data) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return big_endian(static_cast<std::uint32_t>(data.size())) + type + data +
         big_endian(~crc);
}

// A grey PNG that says it is `width` x `height` and holds an empty stream of pixels.
std::string header_only_png(std::uint32_t width, std::uint32_t height) {
  std::string ihdr;
  for (const std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>(v >> shift);
  }
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);  // 8 bits of grey, no interlace
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
         chunk("IEND", "");
}

// A whole PNG of `width` x `height` white pixels at one bit each, which deflate makes small.
bool write_white_png(const std::string& path, std::uint32_t width, std::uint32_t height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row((width + 7) / 8, 0xFF);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// Refused from what the header says, before any memory is taken for the pixels: sizes whose
// byte count wraps in 32 bits, and a small file that would inflate to gigabytes.
TEST(ImageTest, AnImageLargerThanAPhotographIsRefusedBeforeItIsDecoded) {
  const ScratchDirectory dir("pxl_image");
  const std::string wraps = (dir.path() / "wraps.png").string();
  std::ofstream(wraps, std::ios::binary) << header_only_png(65536, 65535);
  const std::string bomb = (dir.path() / "bomb.png").string();
  ASSERT_TRUE(write_white_png(bomb, 65536, 32768));
  EXPECT_LT(read_file_bytes(bomb).size(), 2'000'000u);
  const std::string over = (dir.path() / "over.png").string();
  std::ofstream(over, std::ios::binary) << header_only_png(10001, 10000);
  const std::pair<std::string, std::string> cases[] = {
      {wraps, "65536 x 65535"}, {bomb, "65536 x 32768"}, {over, "10001 x 10000"}};
  for (const auto& [path, size] : cases) {
    auto read = read_png(path);
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << size;
    EXPECT_EQ(std::get<std::string>(read),
              "the image is " + size +
                  " pixels; kesta-pxl takes images of up to 100 million pixels");
  }
  // At the bound the header is taken, and what fails is the missing pixels.
  std::ofstream(over, std::ios::binary) << header_only_png(10000, 10000);
  auto at_bound = read_png(over);
  ASSERT_TRUE(std::holds_alternative<std::string>(at_bound));
  EXPECT_EQ(std::get<std::string>(at_bound).find("million pixels"), std::string::npos);
}

}  // namespace
}  // namespace kesta::pxl
