#include "platform/virtual/simulated_line.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "link/controller_link.h"
#include "platform/runtime.h"
#include "platform/virtual/virtual_clock.h"
#include "platform/virtual/virtual_terminal.h"
#include "platform/virtual/wire_recorder.h"

namespace kesta {
namespace {

// Oversleeps every sleep by `late`, as a loaded machine wakes a program late.
class LateClock final : public Clock {
 public:
  LateClock(VirtualClock& inner, Duration late) : inner_(inner), late_(late) {}
  TimeOfDay time_of_day() override { return inner_.time_of_day(); }
  Instant now() override { return inner_.now(); }
  Woken sleep_until(Instant deadline, std::span<const int> fds) override {
    return inner_.sleep_until(deadline == kNever ? deadline : deadline + late_, fds);
  }

 private:
  VirtualClock& inner_;
  Duration late_;
};

// How many bytes on the wire did not start the moment the one before them ended.
int gaps(const std::vector<WireByte>& bytes) {
  int n = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) n += bytes[i].at - bytes[i - 1].at != kByteTime;
  return n;
}

TEST(SimulatedLineTest, QueuedBytesLeaveBackToBackHoweverLateTheLineIsLookedAt) {
  VirtualClock clock;
  WireRecorder wire;
  SimulatedLine line(clock, wire, kFifoBytes);
  line.open();
  std::size_t written = 0;
  const auto fill = [&] {
    for (std::size_t room = line.room(); room > 0; --room, ++written) line.write('a');
  };
  fill();
  EXPECT_EQ(written, kFifoBytes);
  // Looked at again late each time, but before the FIFO ran dry.
  for (const Duration late : {kByteTime * 21 / 2, kByteTime * 3, kByteTime * 15 + kByteTime / 3}) {
    clock.advance(late);
    fill();
  }
  clock.advance(std::chrono::seconds(1));
  line.catch_up();
  ASSERT_EQ(wire.bytes().size(), written);
  for (std::size_t k = 0; k < written; ++k) {
    EXPECT_EQ(wire.bytes()[k].at, static_cast<long>(k + 1) * kByteTime) << k;
  }
  // A line that had nothing left starts the next byte when it comes.
  const Instant idle_until = clock.now();
  line.write('b');
  clock.advance(kByteTime);
  line.catch_up();
  EXPECT_EQ(wire.bytes().back().at, idle_until + kByteTime);
}

// The link streaming 600 bytes over a simulated line while every wake-up comes late.
std::vector<WireByte> stream_with_late_wakes(std::size_t fifo_bytes) {
  VirtualClock clock;
  LateClock late(clock, kByteTime * 5 / 2);
  VirtualTerminal terminal(late);
  Runtime runtime(late, terminal);
  Console console(runtime);
  WireRecorder wire;
  SimulatedLine line(late, wire, fifo_bytes);
  ControllerLink link(console, line);
  link.open_link(false);
  link.send_text(std::string(600, 'x'));
  link.close_link();
  return wire.bytes();
}

TEST(SimulatedLineTest, WithAFifoTheLinkKeepsTheLineFullThoughEveryWakeUpIsLate) {
  const std::vector<WireByte> bytes = stream_with_late_wakes(kFifoBytes);
  ASSERT_EQ(bytes.size(), 600u);
  EXPECT_EQ(gaps(bytes), 0);
  EXPECT_EQ(bytes.back().at - bytes.front().at, 599 * kByteTime);
  // The fault it mends: a line that takes one byte at a time waits for each late look.
  EXPECT_GT(gaps(stream_with_late_wakes(1)), 500);
}

}  // namespace
}  // namespace kesta
