// LCD4 reading a picture file far larger than a picture: a break or a termination acts while
// the file is read, before another picture line goes out.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/demo.h"
#include "sections/lcd4_graphics.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

struct StopCase {
  const char* name;
  Key key;
  int status;
};

class Lcd4LargeFileTest : public testing::TestWithParam<StopCase> {};

TEST_P(Lcd4LargeFileTest, AKeyOrSignalActsWhileTheFileIsReadNotAfterTheNextLine) {
  VirtualWorld world;
  // Each of row 1's values is 15,000 characters: 150 kB to read before the first line.
  std::string file;
  for (int i = 0; i < 640; ++i) file += std::string(15'000, '7') + ",";
  world.files.add("FARM1.PXL", file);
  world.terminal.press_when(
      [&] {
        const auto& opened = world.files.opened();
        return std::find(opened.begin(), opened.end(), "FARM1.PXL") != opened.end();
      },
      GetParam().key);
  auto end = world.run([&] {
    world.open(false);
    lcd4_pictures(world.demo);
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, GetParam().status);
  const std::vector<std::string> script = world.log.script();
  EXPECT_EQ(std::count_if(script.begin(), script.end(),
                          [](const std::string& s) { return s.rfind("line:G 10", 0) == 0; }),
            0);
  EXPECT_EQ(world.files.open_now(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, Lcd4LargeFileTest,
                         testing::Values(StopCase{"CtrlC", {KeyCode::kBreak, 0}, kExitBreak},
                                         StopCase{"Sigterm", {KeyCode::kTerminate, 15}, 128 + 15}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace kesta
