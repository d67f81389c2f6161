// The whole demonstration in the virtual world, with the software PL790 at the far end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/controller_peer.h"
#include "sections/sections.h"
#include "support/expected_traffic.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

// A world whose wire ends in the software PL790, with the shipped pictures on its disk.
class FullDemo {
 public:
  FullDemo() {
    world.wire.forward_to(&controller);
    add_shipped_pictures(world.files, std::filesystem::path(KESTA_SOURCE_DIR) / "data");
  }
  ControllerPeer controller;
  VirtualWorld world;
};

// Written out here, blank for blank, apart from the driver's table.
constexpr const char* kEndTexts[] = {
    "End of LCD1: Box,Text,Bargraph.   <F2> to quit",
    "End of LCD2: Large Fonts.         <F2> to quit",
    "End of LCD3: Using Registers.     <F2> to quit",
    "End of LCD4: Graphics.            <F2> to quit",
    "End of LCD5: Special Fonts.       <F2> to quit",
    "End of LCD6: Viewports.           <F2> to quit",
};

class FullDemoTest : public testing::TestWithParam<bool> {};

// Enter at every prompt, the default viewport range, then F2 after a minute of the scroll and
// wrap test.
TEST_P(FullDemoTest, TheWholeDemonstrationRunsAgainstTheSimulatorWithNothingLostOrMalformed) {
  const bool cts_used = GetParam();
  FullDemo demo;
  VirtualWorld& world = demo.world;
  world.terminal.answer(cts_used ? "y" : "n");
  for (int i = 0; i < 5; ++i) world.terminal.answer("");
  world.terminal.answer("");  // start value: 0
  world.terminal.answer("");  // end value: 255
  world.terminal.answer("");  // LCD6's prompt
  press_f2_in_scroll_test(world, std::chrono::seconds(60));
  std::vector<std::string> prompts;
  world.demo.on_section_end = [&] { prompts.push_back(world.trimmed_row(22)); };
  auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  EXPECT_EQ(world.terminal.answers_left(), 0u);
  ASSERT_EQ(prompts.size(), 7u);
  for (std::size_t i = 0; i < std::size(kEndTexts); ++i) {
    EXPECT_EQ(prompts[i], kEndTexts[i]) << "prompt " << i + 1;
  }
  EXPECT_EQ(world.trimmed_row(12), std::string(29, ' ') + " END OF LCD DEMO");

  // Each section's own traffic, as the log shows it.
  std::size_t requests = 0, viewport_rows = 0;
  for (const LogEntry& e : world.log.entries()) {
    requests += e.form == TrafficObserver::Form::kNumberLine ? 1 : 0;
    viewport_rows += e.str().rfind("line:/V ", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(requests, 40u);
  EXPECT_EQ(viewport_rows, 256u);
  // The scroll and wrap test streamed for its minute, and the display took all of it.
  const std::string wire = world.wire.text();
  const std::string pass_to_pass("\x9e\x9f\xa0 !\"", 6);
  std::size_t passes = 0;
  for (auto at = wire.find(pass_to_pass); at != std::string::npos;
       at = wire.find(pass_to_pass, at + 1)) {
    ++passes;
  }
  EXPECT_GE(passes, 10u);
  const pl790::Stats stats = demo.controller.controller().stats();
  EXPECT_EQ(stats.received, world.wire.bytes().size());
  EXPECT_EQ(stats.lost, 0u);
  EXPECT_EQ(stats.malformed, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, FullDemoTest, testing::Bool());

// F2 at the end-of-section prompt of section `prompt` (1 to 6), for one CTS answer.
class F2AtAPromptTest : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(F2AtAPromptTest, TheEndingFollowsThatPromptDirectly) {
  const auto [prompt, cts_used] = GetParam();
  FullDemo demo;
  VirtualWorld& world = demo.world;
  world.terminal.answer(cts_used ? "" : "n");
  for (int i = 1; i < prompt; ++i) world.terminal.answer("");
  if (prompt == 6) {  // LCD6's range: the defaults
    world.terminal.answer("");
    world.terminal.answer("");
  }
  world.terminal.answer_keys({{KeyCode::kF2, 0}, Key::character('q'), {KeyCode::kEnter, 0}});
  std::vector<std::string> end_rows;
  std::vector<std::size_t> log_at;
  world.demo.on_section_end = [&] {
    end_rows.push_back(world.trimmed_row(22));
    log_at.push_back(world.log.entries().size());
  };
  auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  EXPECT_EQ(world.terminal.answers_left(), 0u);
  ASSERT_GE(end_rows.size(), static_cast<std::size_t>(prompt));
  EXPECT_EQ(end_rows[prompt - 1], kEndTexts[prompt - 1]);
  EXPECT_THAT(world.log.script_from(log_at[prompt - 1]),
              testing::ElementsAreArray(ending_script(cts_used)));
  EXPECT_EQ(world.trimmed_row(12), std::string(29, ' ') + " END OF LCD DEMO");
  EXPECT_TRUE(pacing_of(world.log).waits_exact);
}

INSTANTIATE_TEST_SUITE_P(EveryPrompt, F2AtAPromptTest,
                         testing::Combine(testing::Range(1, 7), testing::Bool()),
                         [](const auto& info) {
                           return "Lcd" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "WithCts" : "WithoutCts");
                         });

}  // namespace
}  // namespace kesta
