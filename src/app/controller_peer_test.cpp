#include "app/controller_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testing/virtual/virtual_clock.h"

namespace kesta {
namespace {

class ControllerPeerTest : public ::testing::Test {
 protected:
  ControllerPeerTest() { line_.open(); }

  // Writes as the port does: the next byte as soon as the line has taken the previous one.
  void write(const std::string& bytes) {
    for (unsigned char b : bytes) {
      while (!(line_.room() > 0)) clock_.sleep_until(line_.next_event(), {});
      line_.write(b);
    }
  }
  // Lets time run until neither the line nor the controller has anything left to do. The
  // line asks to be looked at only for what the PC must see on time; the controller's own
  // work goes on between those looks.
  void run_until_idle() {
    for (;;) {
      const Instant t = std::min(line_.next_event(), Instant(peer_.controller().next_event()));
      if (t == kNever) return;
      clock_.sleep_until(t, {});
      line_.catch_up();
    }
  }
  std::string read_all() {
    std::string got;
    while (auto b = line_.read()) got += static_cast<char>(b->byte);
    return got;
  }

  VirtualClock clock_;
  ControllerPeer peer_;
  SimulatedLine line_{clock_, peer_};
};

TEST_F(ControllerPeerTest, BytesReachTheControllerOneByteTimeApart) {
  const auto received_at = [&](Instant t) {
    clock_.sleep_until(t, {});
    line_.cts();  // brings the wire up to the clock
    return peer_.controller().stats().received;
  };
  write("A");
  EXPECT_EQ(received_at(kByteTime - Duration(1)), 0u);
  EXPECT_EQ(received_at(kByteTime), 1u);
  write("B");  // the line is free again at once
  EXPECT_EQ(received_at(2 * kByteTime - Duration(1)), 1u);
  EXPECT_EQ(received_at(2 * kByteTime), 2u);
}

TEST_F(ControllerPeerTest, RegisterRequestIsAnsweredOverTheLine) {
  write("\x03\r? 1 \r");
  run_until_idle();
  EXPECT_EQ(read_all(), "080\r");
  write("M 1,0BFh\r? 1 \r");
  run_until_idle();
  EXPECT_EQ(read_all(), "0BF\r");
}

TEST_F(ControllerPeerTest, CtsFollowsTheControllersBuffer) {
  EXPECT_TRUE(line_.cts());
  // Clearing the display costs far more than the four bytes of the line take to arrive, so
  // the buffer fills; a writer that waits for CTS, as the link does, loses nothing.
  std::string burst = "\x03\r";
  for (int i = 0; i < 100; ++i) burst += "I 1\r";
  bool went_low = false;
  for (unsigned char b : burst) {
    while (!(line_.room() > 0) || !line_.cts()) {
      went_low = went_low || !line_.cts();
      EXPECT_EQ(line_.cts(), peer_.controller().cts());
      clock_.sleep_until(line_.next_event(), {});
    }
    line_.write(b);
  }
  EXPECT_TRUE(went_low);
  run_until_idle();
  EXPECT_TRUE(line_.cts());
  EXPECT_EQ(peer_.controller().stats().lost, 0u);
  EXPECT_EQ(peer_.controller().stats().commands, 100u);
}

TEST_F(ControllerPeerTest, ThePcIsWokenOnlyForAReplyOrCtsRisingNotForTheControllersWork) {
  write("\x03\rI 0\rAB");
  clock_.sleep_until(clock_.now() + kByteTime, {});
  line_.catch_up();
  // I 0 keeps the controller busy for a tenth of a second, A and B waiting behind it: work
  // the PC need not see.
  ASSERT_NE(peer_.controller().next_event(), Instant::max().count());
  EXPECT_EQ(peer_.next_event(), kNever);
  run_until_idle();
  write("\x03\r? 1 \r");
  clock_.sleep_until(clock_.now() + kByteTime, {});
  line_.catch_up();
  const auto reply = peer_.controller().next_reply();
  ASSERT_NE(reply, Instant::max().count());
  EXPECT_EQ(peer_.next_event(), Instant(reply));
  run_until_idle();
  EXPECT_EQ(read_all(), "080\r");
  // A burst that CTS stops: the PC is woken when it rises, not before.
  std::string burst;
  for (int i = 0; i < 80; ++i) burst += "I 1\r";
  for (unsigned char b : burst) {
    if (!line_.cts()) break;
    write(std::string(1, static_cast<char>(b)));
  }
  ASSERT_FALSE(line_.cts());
  // The byte still on the wire arrives first; then nothing more comes.
  while (!line_.output_drained()) clock_.sleep_until(line_.next_event(), {});
  const Instant rise = peer_.next_event();
  EXPECT_EQ(rise, Instant(peer_.controller().next_cts_rise()));
  clock_.sleep_until(rise - Duration(1), {});
  EXPECT_FALSE(line_.cts());
  clock_.sleep_until(rise, {});
  EXPECT_TRUE(line_.cts());
}

TEST_F(ControllerPeerTest, AReplyLeavesWhenItWasReadyThoughTheLineIsLookedAtLate) {
  write("\x03\r? 1 \r");
  while (!line_.output_drained()) clock_.sleep_until(line_.next_event(), {});
  const Instant ready(peer_.controller().next_reply());
  ASSERT_NE(ready, kNever);
  // Nobody looks until well after the reply's four bytes had time to arrive.
  clock_.sleep_until(ready + 4 * kByteTime, {});
  EXPECT_EQ(read_all(), "080\r");
}

}  // namespace
}  // namespace kesta
