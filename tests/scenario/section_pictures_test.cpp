// The pictures --lcd-png keeps, from whole runs in the virtual world: each shows its moment
// whether the operator answers at once or takes his time.
#include "outputs/section_pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>

#include "app/controller_peer.h"
#include "outputs/lcd_pictures.h"
#include "outputs/lcd_view.h"
#include "sections/sections.h"
#include "sim/png.h"
#include "support/scratch.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kSourceDir = KESTA_SOURCE_DIR;
const char* const kPictures[] = {"lcd1", "lcd2", "lcd3", "lcd4", "lcd5", "lcd6", "scroll", "end"};

// One whole run as kesta --simulate --lcd-png makes it: Enter at every prompt (the CTS
// question answered `cts`) `delay` after it is asked, F2 ten seconds into the scroll and wrap
// test. The pictures' bytes by name.
std::map<std::string, std::string> pictures_of_run(const std::string& cts, Duration delay) {
  const ScratchDirectory dir("kesta_section_pictures");
  ControllerPeer controller;
  VirtualWorld world;
  world.wire.forward_to(&controller);
  add_shipped_pictures(world.files, kSourceDir / "data");
  world.terminal.answer_after(delay, cts);
  for (int i = 0; i < 8; ++i) world.terminal.answer_after(delay, "");
  press_f2_in_scroll_test(world, 10s);
  auto names = LcdPictureNames::from(dir.path().string());
  LcdView view(controller.controller(), world.line, nullptr, std::get<LcdPictureNames>(names));
  const Runtime::Registration serviced = world.runtime.add_service(view);
  SectionPictures pictures(world.console, world.runtime, world.link, view);
  world.link.add_observer(&pictures);
  world.waits.add_observer(&pictures);
  world.demo.on_section_end = [&pictures] { pictures.on_section_end(); };
  const auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  EXPECT_TRUE(end && end->status == 0);
  controller.controller().advance(std::numeric_limits<pl790::Nanos>::max());
  view.finish();
  std::map<std::string, std::string> made;
  for (const char* name : kPictures) {
    made[name] = read_file_bytes(dir.path() / (std::string(name) + ".png"));
  }
  return made;
}

std::string blank_picture() {
  const ScratchDirectory dir("kesta_blank_picture");
  const std::filesystem::path path = dir.path() / "blank.png";
  EXPECT_TRUE(pl790::write_png(pl790::Display{}, path.string()));
  return read_file_bytes(path);
}

class SectionPicturesTest : public testing::TestWithParam<std::string> {};

TEST_P(SectionPicturesTest, AnOperatorWhoAnswersAtOnceGetsThePicturesOfASlowOne) {
  const auto quick = pictures_of_run(GetParam(), 0s);
  const auto slow = pictures_of_run(GetParam(), 5s);
  const std::string blank = blank_picture();
  for (const char* name : kPictures) {
    ASSERT_FALSE(slow.at(name).empty()) << name;
    EXPECT_FALSE(slow.at(name) == blank) << name;
    EXPECT_TRUE(quick.at(name) == slow.at(name)) << name;
  }
  // With CTS the run is the one the README's pictures are made from, by other means (whose
  // scroll and wrap picture is taken as F2 is pressed, before the display has caught up).
  if (GetParam() == "Y") {
    for (const char* name : kPictures) {
      if (std::string(name) == "scroll") continue;
      EXPECT_TRUE(slow.at(name) ==
                  read_file_bytes(kSourceDir / "docs" / "lcd" / (std::string(name) + ".png")))
          << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, SectionPicturesTest, testing::Values("Y", "N"),
                         [](const testing::TestParamInfo<std::string>& param_info) {
                           return "Cts" + param_info.param;
                         });

}  // namespace
}  // namespace kesta
