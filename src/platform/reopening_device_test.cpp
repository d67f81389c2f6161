#include "platform/reopening_device.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "testing/virtual/virtual_clock.h"
#include "testing/virtual/virtual_terminal.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A port that is gone until `back_at`, and says so at each try.
class ReturningPort final : public SerialDevice {
 public:
  ReturningPort(Clock& clock, Instant back_at) : clock_(clock), back_at_(back_at) {}
  std::optional<std::string> open(const OpenWait&) override {
    tries.push_back(clock_.now());
    if (clock_.now() < back_at_) return "there is no device /dev/ttyUSB0";
    return std::nullopt;
  }
  void close() override {}
  bool cts() override { return true; }
  std::size_t room() override { return 0; }
  void write(std::span<const std::uint8_t>) override {}
  bool output_drained() override { return true; }
  std::optional<ReceivedByte> read() override { return std::nullopt; }
  bool lost() override { return false; }
  Instant next_event() override { return kNever; }
  std::vector<Instant> tries;

 private:
  Clock& clock_;
  Instant back_at_;
};

struct BreakSeen {};

class Keys final : public KeySink {
 public:
  void key_pressed(const Key& key) override { broken = broken || key.code == KeyCode::kBreak; }
  bool broken = false;
};

class ReopeningDeviceTest : public testing::Test {
 protected:
  // Opens a port that is back at `back_at`, with a break pressed at `break_at`; the tries made.
  std::vector<Instant> open(Instant back_at, std::optional<std::string>& reason,
                            Instant break_at = kNever) {
    if (break_at != kNever) terminal_.press_at(break_at, Key{KeyCode::kBreak});
    auto port = std::make_unique<ReturningPort>(clock_, back_at);
    ReturningPort& tried = *port;
    ReopeningDevice device(std::move(port));
    reason = device.open(OpenWait{runtime_, [this] {
                                    if (keys_.broken) throw BreakSeen{};
                                  }});
    return tried.tries;
  }

  VirtualClock clock_;
  VirtualTerminal terminal_{clock_};
  Runtime runtime_{clock_, terminal_};
  Keys keys_;
  void SetUp() override { runtime_.set_key_sink(&keys_); }
};

TEST_F(ReopeningDeviceTest, APortThatComesBackIsOpenedAtTheNextTry) {
  std::optional<std::string> reason;
  const auto tries = open(milliseconds(4500), reason);
  EXPECT_EQ(reason, std::nullopt);
  ASSERT_EQ(tries.size(), 6u);
  for (std::size_t i = 0; i < tries.size(); ++i) EXPECT_EQ(tries[i], seconds(i));
}

TEST_F(ReopeningDeviceTest, APortThatStaysAwayGivesItsReasonAfterTheBound) {
  std::optional<std::string> reason;
  const auto tries = open(kNever, reason);
  EXPECT_EQ(reason, "there is no device /dev/ttyUSB0");
  ASSERT_FALSE(tries.empty());
  EXPECT_EQ(tries.back(), ReopeningDevice::kReopenFor);
  EXPECT_EQ(clock_.now(), ReopeningDevice::kReopenFor);
}

TEST_F(ReopeningDeviceTest, ABreakEndsTheWaitForThePortAtOnce) {
  std::optional<std::string> reason;
  EXPECT_THROW(open(kNever, reason, milliseconds(2500)), BreakSeen);
  EXPECT_EQ(clock_.now(), milliseconds(2500));
}

}  // namespace
}  // namespace kesta
