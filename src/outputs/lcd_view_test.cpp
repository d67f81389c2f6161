#include "outputs/lcd_view.h"

#include <gtest/gtest.h>

#include "app/controller_peer.h"
#include "link/commands.h"
#include "sim/render.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;

// Keeps every picture the view draws, with the time it was drawn.
class RecordingPanel final : public PanelScreen {
 public:
  explicit RecordingPanel(Clock& clock) : clock_(clock) {}
  bool set_panel(const std::vector<std::string>& lines) override {
    drawn.push_back({clock_.now(), lines});
    return room;
  }
  bool panel_shown() const override { return room && !drawn.empty(); }

  bool room = true;  // false: the terminal is too small to show the panel
  struct Picture {
    Instant at;
    std::vector<std::string> lines;
  };
  std::vector<Picture> drawn;

 private:
  Clock& clock_;
};

TEST(LcdViewTest, RedrawsOnlyWhatChangedAtMostTenTimesASecondAndWakesNobodyWhileIdle) {
  ControllerPeer controller;  // outlives the world, whose link closes onto it
  VirtualWorld world;
  world.wire.forward_to(&controller);
  RecordingPanel panel(world.clock);
  LcdView view(controller.controller(), world.line, &panel, std::nullopt);
  const Runtime::Registration serviced = world.runtime.add_service(view);
  int idle_sleeps = -1;
  std::size_t drawn_before_idle = 0;
  ASSERT_FALSE(world.run([&] {
    world.open(false);
    world.link.send_line(ETX);
    world.link.send_line("I 0");
    world.waits.pause_short();
    world.link.send_line(ETX);
    world.link.send_line("B 10,60,230,5");
    world.link.send_line(EOT);
    world.link.send_line("This is a Label for the Display  ");
    // Everything arrives and is carried out during this wait.
    world.waits.pause_long();
    drawn_before_idle = panel.drawn.size();
    const int sleeps = world.clock.sleeps();
    world.waits.pause_long();
    idle_sleeps = world.clock.sleeps() - sleeps;
  }));
  ASSERT_GE(panel.drawn.size(), 2u);
  for (std::size_t i = 1; i < panel.drawn.size(); ++i) {
    EXPECT_GE(panel.drawn[i].at - panel.drawn[i - 1].at, milliseconds(100)) << i;
    EXPECT_NE(panel.drawn[i].lines, panel.drawn[i - 1].lines) << i;
  }
  // The last picture is the display as it stands, text and status line both.
  EXPECT_EQ(panel.drawn.back().lines, pl790::render_braille(controller.controller()));
  EXPECT_EQ(panel.drawn.size(), drawn_before_idle);
  // The idle wait sleeps once, to its end: no look at a display that cannot have changed.
  EXPECT_EQ(idle_sleeps, 1);
}

// A panel the terminal has no room for is still kept up to date for a resize that makes room,
// but at a second's pace: nobody sees it, and drawing it costs as much as drawing it shown.
TEST(LcdViewTest, APanelWithoutRoomIsDrawnOnceASecondAndEndsAsTheDisplayStands) {
  ControllerPeer controller;
  VirtualWorld world;
  world.wire.forward_to(&controller);
  RecordingPanel panel(world.clock);
  panel.room = false;
  LcdView view(controller.controller(), world.line, &panel, std::nullopt);
  const Runtime::Registration serviced = world.runtime.add_service(view);
  ASSERT_FALSE(world.run([&] {
    world.open(false);
    world.link.send_line(ETX);
    world.link.send_line("I 0");
    world.link.send_line(EOT);
    // About three seconds of text on the wire: the display changes all along.
    for (int i = 0; i < 70; ++i) world.link.send_text("Text for a panel nobody sees ");
    world.waits.pause_long();
    world.waits.pause_long();
  }));
  ASSERT_GE(panel.drawn.size(), 3u);
  for (std::size_t i = 1; i < panel.drawn.size(); ++i) {
    EXPECT_GE(panel.drawn[i].at - panel.drawn[i - 1].at, std::chrono::seconds(1)) << i;
  }
  EXPECT_EQ(panel.drawn.back().lines, pl790::render_braille(controller.controller()));
  // The last picture follows the last byte on the wire within a second (and the moment the
  // controller takes to carry it out).
  ASSERT_FALSE(world.wire.bytes().empty());
  EXPECT_LE(panel.drawn.back().at - world.wire.bytes().back().at,
            std::chrono::seconds(1) + milliseconds(50));
}

// Counts what a terminal would get for each picture: the lines that changed since the last.
class CostingPanel final : public PanelScreen {
 public:
  explicit CostingPanel(Clock& clock) : clock_(clock) {}
  bool set_panel(const std::vector<std::string>& lines) override {
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i >= last_.size() || last_[i] != lines[i]) cost += lines[i].size();
    }
    bytes_ += cost;
    drawn.push_back({clock_.now(), cost});
    last_ = lines;
    return true;
  }
  bool panel_shown() const override { return !drawn.empty(); }
  std::uint64_t bytes_written() const override { return bytes_; }

  struct Drawing {
    Instant at;
    std::uint64_t bytes;
  };
  std::vector<Drawing> drawn;
  std::vector<std::string> last_;

 private:
  Clock& clock_;
  std::uint64_t bytes_ = 0;
};

// Text that scrolls changes every row of the display at every step: drawn ten times a second
// that is tens of kilobytes a second to the terminal, which then costs more than the run.
TEST(LcdViewTest, AScrollingDisplayKeepsTheTerminalWithinTenKilobytesASecondAndASecondBehind) {
  ControllerPeer controller;
  VirtualWorld world;
  world.wire.forward_to(&controller);
  CostingPanel panel(world.clock);
  LcdView view(controller.controller(), world.line, &panel, std::nullopt);
  const Runtime::Registration serviced = world.runtime.add_service(view);
  ASSERT_FALSE(world.run([&] {
    world.open(false);
    world.link.send_line(ETX);
    world.link.send_line("I 0");
    world.link.send_line(EOT);
    for (int i = 0; i < 200; ++i) world.link.send_text("Text that scrolls up the display ");
    world.waits.pause_long();
  }));
  ASSERT_GE(panel.drawn.size(), 5u);
  for (std::size_t i = 1; i < panel.drawn.size(); ++i) {
    const double gap =
        std::chrono::duration<double>(panel.drawn[i].at - panel.drawn[i - 1].at).count();
    EXPECT_LE(static_cast<double>(panel.drawn[i - 1].bytes) / gap, 10'000.0) << i;
    EXPECT_LE(gap, 1.0) << i;
  }
  // Whatever was left out on the way, the last picture is the display as it stands.
  EXPECT_EQ(panel.last_, pl790::render_braille(controller.controller()));
}

}  // namespace
}  // namespace kesta
