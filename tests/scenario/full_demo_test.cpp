// The whole demonstration in the virtual world, with the software PL790 at the far end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/virtual/controller_peer.h"
#include "platform/virtual/virtual_world.h"

namespace kesta {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A world whose wire ends in the software PL790, with the shipped pictures on its disk.
class FullDemo {
 public:
  FullDemo() {
    world.wire.forward_to(&controller);
    for (int p = 1; p <= 4; ++p) {
      const std::string name = "FARM" + std::to_string(p) + ".PXL";
      world.files.add(name, read_file(std::filesystem::path(KESTA_SOURCE_DIR) / "data" / name));
    }
  }
  ControllerPeer controller;
  VirtualWorld world;
};

class FullDemoTest : public testing::TestWithParam<bool> {};

// Enter at every prompt up to LCD5's, F2 there.
TEST_P(FullDemoTest, SectionsOneToFiveRunAgainstTheSimulatorWithNothingLostOrMalformed) {
  const bool cts_used = GetParam();
  FullDemo demo;
  VirtualWorld& world = demo.world;
  world.terminal.answer(cts_used ? "y" : "n");
  std::vector<std::string> prompts;
  for (int i = 0; i < 4; ++i) world.terminal.answer("");
  world.terminal.answer_keys({{KeyCode::kF2, 0}, {KeyCode::kEnter, 0}});
  world.demo.on_section_end = [&] { prompts.push_back(world.trimmed_row(22)); };
  auto end = world.run([&] { run_demo(world.demo); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  EXPECT_EQ(world.terminal.answers_left(), 0u);
  ASSERT_EQ(prompts.size(), 6u);
  EXPECT_EQ(prompts[3], "End of LCD4: Graphics.            <F2> to quit");
  EXPECT_EQ(prompts[5], "");  // the ending clears the screen
  EXPECT_EQ(world.trimmed_row(12), std::string(29, ' ') + " END OF LCD DEMO");

  const pl790::Stats stats = demo.controller.controller().stats();
  EXPECT_EQ(stats.received, world.wire.bytes().size());
  EXPECT_EQ(stats.lost, 0u);
  EXPECT_EQ(stats.malformed, 0u);
  // The 40 register requests were each answered by the simulator.
  std::size_t requests = 0;
  for (const LogEntry& e : world.log.entries()) {
    requests += e.form == TrafficObserver::Form::kNumberLine ? 1 : 0;
  }
  EXPECT_EQ(requests, 40u);
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, FullDemoTest, testing::Bool());

}  // namespace
}  // namespace kesta
