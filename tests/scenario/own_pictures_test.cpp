// Pictures of one's own in LCD4: four PNGs made into picture files by kesta-pxl, shown by a
// simulated run of the whole demonstration where the shipped pictures would be.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>

#include "app/controller_peer.h"
#include "platform/posix/posix_file_system.h"
#include "pxl/image.h"
#include "pxl/pxl_tool.h"
#include "sections/sections.h"
#include "support/scratch.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

// Picture n: a frame and n bars, on a 160 x 128 grey image (twice the picture's size).
pxl::GrayImage own_image(int n) {
  pxl::GrayImage g{160, 128, {}};
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const bool frame = x < 4 || y < 4 || x >= g.width - 4 || y >= g.height - 4;
      const bool bar = y > 20 && y < 100 && x > 16 && (x - 16) / 20 < n && (x - 16) % 20 < 10;
      g.pixels.push_back(frame || bar ? 30 : 220);
    }
  }
  return g;
}

TEST(OwnPicturesTest, FourPngsMadeIntoPictureFilesShowInLcd4WhereTheFarmWouldBe) {
  const ScratchDirectory dir("own_pictures");
  ASSERT_FALSE(dir.path().empty());
  PosixFileSystem disk;
  ControllerPeer peer;
  VirtualWorld world;
  world.wire.forward_to(&peer);
  std::vector<pxl::Bitmap> expected;
  for (int n = 1; n <= 4; ++n) {
    const pxl::GrayImage image = own_image(n);
    const std::string png = (dir.path() / ("mine" + std::to_string(n) + ".png")).string();
    const std::string pxl_file = (dir.path() / ("FARM" + std::to_string(n) + ".PXL")).string();
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = image.width;
    out.height = image.height;
    out.format = PNG_FORMAT_GRAY;
    ASSERT_TRUE(png_image_write_to_file(&out, png.c_str(), 0, image.pixels.data(), 0, nullptr));
    std::FILE* devnull = std::fopen("/dev/null", "w");
    ASSERT_EQ(pxl::pxl_main({png, pxl_file}, disk, devnull, devnull), 0);
    std::fclose(devnull);
    world.files.add("FARM" + std::to_string(n) + ".PXL", read_file_bytes(pxl_file));
    expected.push_back(
        pxl::to_bitmap(pxl::scaled(image, pxl::kWidth, pxl::kHeight), pxl::OneBit{}));
  }
  world.terminal.answer("y");
  for (int i = 0; i < 5; ++i) world.terminal.answer("");
  world.terminal.answer("0");
  world.terminal.answer("1");
  world.terminal.answer("");
  press_f2_in_scroll_test(world, std::chrono::seconds(1));
  std::optional<pl790::Display> at_lcd4;
  int prompts = 0;
  world.demo.on_section_end = [&] {
    if (++prompts != 4) return;
    settle_display(world, peer.controller());
    at_lcd4 = peer.controller().display();
  };
  const auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  ASSERT_TRUE(at_lcd4);
  // Each picture starts 60 pixels (ten text columns) after the one before and covers its
  // last 20 columns; the fourth runs off the display's right edge.
  for (int n = 0; n < 4; ++n) {
    int wrong = 0;
    for (int y = 0; y < pxl::kHeight; ++y) {
      for (int x = 0; x < 60; ++x) {
        wrong +=
            at_lcd4->plane_pixel(pl790::Plane::kGraphics, 60 * n + x, y) != expected[n].dark(x, y);
      }
    }
    EXPECT_EQ(wrong, 0) << "picture " << n + 1;
  }
  EXPECT_TRUE(at_lcd4->shown(pl790::Plane::kGraphics));
  EXPECT_EQ(peer.controller().stats().malformed, 0u);
}

}  // namespace
}  // namespace kesta
