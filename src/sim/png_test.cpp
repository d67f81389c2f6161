/*
 * Checks the PNG snapshots by a round trip: commands set one pixel on the fixture's controller,
 * write_png() saves its display, and libpng reads the file back for colours to be compared at
 * computed places. A second test covers a path that cannot be opened.
 */
#include "sim/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "testing/sim/sim_fixture.h"

namespace pl790 {
namespace {

using PngTest = SimFixture;

// Rows run from the top without padding, three bytes a pixel; at() checks no bounds, so x and y
// must lie inside the picture.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
};

// On false `out` is not to be used: its size may be set already although the pixels were not read.
bool read_png(const std::string& path, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

bool same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST_F(PngTest, WritesAnLcdLookingPictureThatReadsBack) {
  // Row 10, column 20; a column is six pixels wide, so it starts at x = 20 * 6 = 120.
  command("G 0,10,20");
  command("G 1,080H");  // the pixel (120, 10)
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("pl790_png_test_" + std::to_string(::getpid()) + ".png"))
                               .string();
  ASSERT_TRUE(write_png(c_.display(), path));
  Picture pic;
  ASSERT_TRUE(read_png(path, pic));
  // Removed before the checks, so that a failed one leaves no file behind.
  std::filesystem::remove(path);
  EXPECT_EQ(pic.width, kPngWidth);
  EXPECT_EQ(pic.height, kPngHeight);
  // The first picture pixel of an LCD pixel's square: x 120 gives 6 + 120 * 3 = 366, so 366 and
  // 367 are the dot and 368 is the gap.
  const auto dot = [](int lcd) { return kPngMargin + lcd * kPngScale; };
  EXPECT_TRUE(same(pic.at(dot(120), dot(10)), kDotOn));
  EXPECT_TRUE(same(pic.at(dot(120) + 1, dot(10) + 1), kDotOn));
  EXPECT_TRUE(same(pic.at(dot(120) + 2, dot(10)), kGlass));  // the gap to the next dot
  EXPECT_TRUE(same(pic.at(dot(121), dot(10)), kDotOff));
  EXPECT_TRUE(same(pic.at(0, 0), kGlass));
}

TEST_F(PngTest, UnwritablePathIsReported) {
  // The directory is missing, so opening the file fails before libpng is started.
  EXPECT_FALSE(write_png(c_.display(), "/nonexistent-directory/snapshot.png"));
}

}  // namespace
}  // namespace pl790
