#include "platform/simulated/simulated_line.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "link/controller_link.h"
#include "platform/runtime.h"
#include "testing/virtual/virtual_clock.h"
#include "testing/virtual/virtual_terminal.h"
#include "testing/virtual/wire_recorder.h"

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

// Records when each byte arrives; its CTS is low from `low_from` until `high_again`.
class CtsWindow final : public Peer {
 public:
  CtsWindow(Instant low_from, Instant high_again) : low_from_(low_from), high_again_(high_again) {}
  void attach(LineEnd& line) override { line_ = &line; }
  void on_byte(std::uint8_t, Instant at) override { arrivals.push_back(at); }
  void advance(Instant now) override {
    last_ = now;
    line_->set_cts(now < low_from_ || now >= high_again_);
  }
  Instant next_event() override {
    return last_ < low_from_ ? low_from_ : last_ < high_again_ ? high_again_ : kNever;
  }
  std::vector<Instant> arrivals;

 private:
  Instant low_from_, high_again_;
  Instant last_{0};
  LineEnd* line_ = nullptr;
};

TEST(SimulatedLineTest, AFlowControlledFifoStartsNoByteWhileCtsIsLowOnceTheProgramKeepsToIt) {
  const Instant low_from = 40 * kByteTime + kByteTime / 2;
  const Instant high_again = 100 * kByteTime;
  for (const bool keeping : {true, false}) {
    SCOPED_TRACE(keeping ? "keeping to CTS" : "not keeping to CTS");
    VirtualClock clock;
    CtsWindow peer(low_from, high_again);
    SimulatedLine line(clock, peer, kFlowControlledFifoBytes, true);
    line.open();
    line.keep_to_cts(keeping);
    // The program's part: refill whenever the line asks to be looked at, 200 bytes in all.
    std::size_t written = 0;
    while (written < 200) {
      for (std::size_t room = line.room(); room > 0 && written < 200; --room, ++written) {
        line.write('a');
      }
      const Instant next = line.next_event();
      ASSERT_GT(next, clock.now()) << "a look that is already due would never sleep";
      clock.advance(next - clock.now());
    }
    clock.advance(std::chrono::seconds(1));
    line.catch_up();
    ASSERT_EQ(peer.arrivals.size(), 200u);
    int started_while_low = 0;
    for (std::size_t k = 0; k < peer.arrivals.size(); ++k) {
      const Instant start = peer.arrivals[k] - kByteTime;
      started_while_low += start >= low_from && start < high_again;
      if (k > 0) {
        EXPECT_GE(start, peer.arrivals[k - 1]) << k;
      }
    }
    if (keeping) {
      EXPECT_EQ(started_while_low, 0);
      // The byte on the wire when CTS fell finishes; the next starts as CTS rises.
      EXPECT_EQ(peer.arrivals[40], 41 * kByteTime);
      EXPECT_EQ(peer.arrivals[41], high_again + kByteTime);
      EXPECT_EQ(peer.arrivals.back(), high_again + 159 * kByteTime);
    } else {
      EXPECT_GT(started_while_low, 50);
      EXPECT_EQ(peer.arrivals.back(), 200 * kByteTime);
    }
  }
}

TEST(SimulatedLineTest, AFlowControlledFifoIsRefilledAFewTimesASecondAtFullSpeed) {
  VirtualClock clock;
  WireRecorder wire;
  SimulatedLine line(clock, wire, kFlowControlledFifoBytes, true);
  line.open();
  line.keep_to_cts(true);
  int looks = 0;
  while (clock.now() < std::chrono::seconds(1)) {
    for (std::size_t room = line.room(); room > 0; --room) line.write('a');
    clock.advance(line.next_event() - clock.now());
    ++looks;
  }
  line.catch_up();
  EXPECT_EQ(gaps(wire.bytes()), 0);
  EXPECT_GE(wire.bytes().size(), 959u);
  // Refilled when a quarter is left: 48 bytes a look, 20 looks a second.
  EXPECT_LE(looks, 21);
}

}  // namespace
}  // namespace kesta
