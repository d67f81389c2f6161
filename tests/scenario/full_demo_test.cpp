// The whole demonstration in the virtual world, with the software PL790 at the far end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/controller_peer.h"
#include "sections/sections.h"
#include "testing/sim/sim_fixture.h"
#include "support/expected_traffic.h"
#include "testing/case_names.h"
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

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, FullDemoTest, testing::Bool(), cts_case_name);

// The register replies as they come off the wire, item by item.
class ReplyItems final : public TrafficObserver {
 public:
  void on_send(Instant, Form, std::string_view) override {}
  void on_receive(Instant, std::uint8_t byte) override {
    if (byte == '\r' || byte == ',') {
      items.push_back(current_);
      current_.clear();
    } else {
      current_ += static_cast<char>(byte);
    }
  }
  std::vector<std::string> items;

 private:
  std::string current_;
};

// What the software PL790 shows at each prompt of a whole run: each section arrived whole and
// drew what it means, and the register replies are the model's.
TEST_P(FullDemoTest, EverySectionDrawsWhatItMeansOnTheSimulatedDisplay) {
  const bool cts_used = GetParam();
  FullDemo demo;
  VirtualWorld& world = demo.world;
  const pl790::Controller& c = demo.controller.controller();
  ReplyItems replies;
  world.link.add_observer(&replies);
  world.terminal.answer(cts_used ? "y" : "n");
  for (int i = 0; i < 8; ++i) world.terminal.answer("");
  bool scrolling_at_f2 = false;
  // A minute into the test: long past the pass that switches to wrapping without CTS.
  press_f2_in_scroll_test(world, std::chrono::seconds(60),
                          [&] { scrolling_at_f2 = c.scrolling(); });
  int prompt = 0;
  const auto px = [&](int x, int y) { return c.display().pixel(x, y); };
  world.demo.on_section_end = [&] {
    settle_display(world, c);
    ++prompt;
    SCOPED_TRACE("prompt " + std::to_string(prompt));
    EXPECT_EQ(c.stats().lost, 0u);
    EXPECT_EQ(c.stats().malformed, 0u);
    switch (prompt) {
      case 1:
        EXPECT_TRUE(pl790::text_cell_shows(c, 6, 5, 'J'));  // the month line in its window
        EXPECT_TRUE(pl790::text_cell_shows(c, 6, 34, 'n'));
        EXPECT_FALSE(px(30, pl790::kHeight - 1 - 27));  // the January bar, clear on the box
        EXPECT_TRUE(px(30, pl790::kHeight - 1 - 30));
        break;
      case 2:
        EXPECT_TRUE(pl790::text_cell_shows(c, 0, 5, 'L'));
        EXPECT_TRUE(pl790::text_cell_shows(c, 7, 0, 'N'));
        EXPECT_TRUE(pl790::text_cell_shows(
            c, 3, 0, pl790::Glyph{0x3F, 0x3F, 0x3F, 0x3C, 0x3C, 0x3C, 0x3C, 0x3F}));
        break;
      case 3:
        ASSERT_EQ(replies.items.size(), 40u);
        EXPECT_EQ(replies.items[1], "080");
        EXPECT_EQ(replies.items[21], "0BF");
        EXPECT_EQ(replies.items[0], "007");
        EXPECT_EQ(replies.items[2], "002");  // the text line ended two rows down
        for (const std::string& r : replies.items) EXPECT_EQ(r.size(), 3u);
        break;
      case 4:
        EXPECT_EQ(c.reg(pl790::reg::kOriginColumn), 30);
        EXPECT_EQ(c.reg(pl790::reg::kRowsWritten), 64);
        break;
      default:
        break;
    }
  };
  auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, 0);
  EXPECT_EQ(prompt, 7);                  // six prompts and the end
  EXPECT_EQ(scrolling_at_f2, cts_used);  // without CTS the fifth pass switched to wrapping
  EXPECT_TRUE(pl790::text_cell_shows(c, 3, 32, 'T'));
  EXPECT_EQ(c.text().row(), 3);
  EXPECT_EQ(c.text().column(), 31);
}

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
                         [](const auto& param_info) {
                           return "Lcd" + std::to_string(std::get<0>(param_info.param)) +
                                  (std::get<1>(param_info.param) ? "WithCts" : "WithoutCts");
                         });

}  // namespace
}  // namespace kesta
