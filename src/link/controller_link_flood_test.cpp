// Far ends that send without end: the link's memory and its share of each wait stay bounded,
// and the read ends in the overflow ending.
#include <gtest/gtest.h>

#include "link/controller_link.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using std::chrono::seconds;

// A port whose far end never pauses: a byte is always there to read, faster than any program
// takes it. Counts the reads, and fails the test rather than hang if one round never ends.
class FloodingDevice final : public SerialDevice {
 public:
  std::optional<std::string> open(const OpenWait&) override { return std::nullopt; }
  void close() override {}
  bool cts() override { return true; }
  std::size_t room() override { return kFifoBytes; }
  void write(std::span<const std::uint8_t>) override {}
  bool output_drained() override { return true; }
  std::optional<ReceivedByte> read() override {
    if (++reads_ > kRunaway) throw std::runtime_error("the link never stops reading");
    return ReceivedByte{'z', false};
  }
  bool lost() override { return false; }
  Instant next_event() override { return kNever; }
  std::size_t reads() const { return reads_; }

  static constexpr std::size_t kRunaway = 1'000'000;

 private:
  std::size_t reads_ = 0;
};

TEST(ControllerLinkFloodTest, AFarEndThatNeverPausesLeavesEachRoundAndTheTimedWaitsTheirTurn) {
  VirtualWorld world;
  FloodingDevice device;
  ControllerLink link(world.console, device);
  link.open_link(false);
  // One queue's worth per round: the first fills the queue, the next overflows it.
  link.service(world.clock.now());
  EXPECT_EQ(device.reads(), ControllerLink::kQueueSize);
  EXPECT_FALSE(link.receive_overflow());
  link.service(world.clock.now());
  EXPECT_EQ(device.reads(), 2 * ControllerLink::kQueueSize);
  EXPECT_TRUE(link.receive_overflow());
  // A timed wait still ends at its time.
  world.runtime.wait_until(world.clock.now() + seconds(2), [] { return false; });
  EXPECT_EQ(world.clock.now(), seconds(2));
  auto end = world.run([&] { link.read_item(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitFatal);
  EXPECT_EQ(world.trimmed_row(2).substr(0, 32), "Communication-buffer overflow in");
}

TEST(ControllerLinkFloodTest, AReplyThatNeverEndsEndsInOverflowOnceItPassesTheItemLimit) {
  VirtualWorld world;
  // Slower than the reader takes it, so the queue itself never overflows: only the item grows.
  const std::size_t sent = kItemByteLimit + 1000;
  world.wire.transmit_at(Instant{0}, std::string(sent, 'k'));
  world.open(false);
  auto end = world.run([&] { world.link.read_item(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_FALSE(world.link.receive_overflow());
  EXPECT_EQ(world.trimmed_row(2).substr(0, 32), "Communication-buffer overflow in");
  // It ended once the limit was reached, not when the far end stopped.
  EXPECT_LT(world.clock.now(), Instant{sent * kByteTime});
}

}  // namespace
}  // namespace kesta
