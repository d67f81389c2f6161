/*
 * Checks that a bitmap written as art, with a header line, parses back to the same bitmap.
 */
#include "pxl/art.h"

#include <gtest/gtest.h>

namespace kesta::pxl {
namespace {

TEST(ArtTest, WrittenArtReadsBackAsThePictureWithItsHeaderSkipped) {
  Bitmap b;
  for (int i = 0; i < kHeight; ++i) b.set_dark(i, i, true);
  // The diagonal ends at column 63, so this adds the last column.
  b.set_dark(79, 63, true);
  const std::string art = format_art(b, "made by hand");
  EXPECT_TRUE(art.starts_with("; made by hand\n#...")) << art.substr(0, 20);
  // The header line is 2 + 12 + 1 bytes, and each row is 80 characters and a newline.
  EXPECT_EQ(art.size(), 15u + 64 * 81);
  const auto back = parse_art(art);
  ASSERT_TRUE(std::holds_alternative<Bitmap>(back)) << std::get<ArtError>(back).message;
  EXPECT_TRUE(std::get<Bitmap>(back) == b);
  EXPECT_EQ(format_art(b).substr(0, 3), "#..");  // no header asked for, none written
}

}  // namespace
}  // namespace kesta::pxl
