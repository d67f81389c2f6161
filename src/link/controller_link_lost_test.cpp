// A line that is gone ends whatever the program waits in, at once, as a lost device ends a
// send or a read: a controller may be silent for ever, a line that has gone will not come back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "script/script.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct GoneCase {
  const char* name;
  // What the program waits in when the far end goes.
  std::function<void(VirtualWorld&)> wait;
};

class LineGoneTest : public testing::TestWithParam<GoneCase> {};

// The case's wait, after a send, on a line whose far end goes at `gone`.
std::optional<ProgramEnd> wait_as_the_line_goes(VirtualWorld& world, Instant gone) {
  world.wire.hang_up_at(gone);
  return world.run([&] {
    world.open(false);
    world.link.send_line("I 0");
    LineGoneTest::GetParam().wait(world);
    // Only a wait that went on past the loss comes here.
    world.link.send_line("V 1");
  });
}

TEST_P(LineGoneTest, EndsTheWaitAtOnceAsALostDeviceEnds) {
  VirtualWorld world;
  const auto end = wait_as_the_line_goes(world, milliseconds(500));
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitFatal);
  EXPECT_EQ(world.console.fatal_message(), "Device I/O error");
  EXPECT_EQ(end->note, "the serial device went away");
  // Seen in the round the far end went in; the close adds the last byte's time, no more. The
  // shortest of the waits would have lasted two seconds.
  EXPECT_GE(world.clock.now(), milliseconds(500));
  EXPECT_LT(world.clock.now(), milliseconds(600));
  EXPECT_EQ(world.wire.text(), "I 0\r");
  EXPECT_FALSE(world.line.dtr());
}

INSTANTIATE_TEST_SUITE_P(
    Waits, LineGoneTest,
    testing::Values(
        // The demonstration's pause keeps a Ctrl+C for the next send; a line gone is no key.
        GoneCase{"DemonstrationPause", [](VirtualWorld& w) { w.waits.pause_long(); }},
        GoneCase{"ScriptWaitOfAnHour",
                 [](VirtualWorld& w) { w.waits.breakable_wait_in_all(kLongestScriptWait); }},
        // The operator's answer, and a wait for nothing but keys (the prompt's).
        GoneCase{"InputLine", [](VirtualWorld& w) { (void)w.console.read_input_line(); }},
        GoneCase{"KeysOnly",
                 [](VirtualWorld& w) {
                   w.runtime.wait_until(kNever, [&w] {
                     w.console.check_break();
                     return false;
                   });
                 }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The close drains what is queued; a line that goes meanwhile ends only the drain, and the
// ending under way keeps its own status.
TEST(LineGoneInTheCloseTest, TheEndingUnderWayKeepsItsStatus) {
  VirtualWorld world;
  world.terminal.press_at(milliseconds(50), Key{KeyCode::kBreak, 0});
  world.wire.hang_up_at(milliseconds(100));
  const auto end = world.run([&] {
    world.open(false);
    // Some 200 ms of the wire, queued at once.
    world.link.send_text(std::string(200, 'x'));
    world.waits.breakable_wait_in_all(500);
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitBreak);
  EXPECT_EQ(world.console.fatal_message(), "");
  // The drain went on from the break until the line went, and no longer.
  EXPECT_GT(world.wire.text().size(), 50u);
  EXPECT_LT(world.wire.text().size(), 150u);
  EXPECT_LT(world.clock.now(), milliseconds(150));
}

}  // namespace
}  // namespace kesta
