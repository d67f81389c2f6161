#include "sim/main/tcp_wire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace pl790sim {
namespace {

// A host's connection as the simulator holds it, the host's end to play with.
class LeftHostTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_), 0);
  }
  void TearDown() override {
    if (fds_[0] >= 0) close(fds_[0]);
    close(fds_[1]);
  }
  void host_sends(const std::string& bytes) {
    ASSERT_EQ(send(fds_[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  void host_leaves() {
    close(fds_[0]);
    fds_[0] = -1;
  }
  int wire() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(LeftHostTest, ADrainTakesNoMoreThanItsLimitAndSeesTheEndBehindTheBacklog) {
  host_sends(std::string(40'000, 'x'));
  const Drained first = drain_connection(wire(), 1'000);
  EXPECT_EQ(first.bytes, 1'000u);
  EXPECT_FALSE(first.gone);
  host_leaves();
  const Drained rest = drain_connection(wire(), 1'000'000);
  EXPECT_EQ(rest.bytes, 39'000u);
  EXPECT_TRUE(rest.gone);
}

TEST_F(LeftHostTest, TheLastBytesComeWholeWhenTheyFitAndNotAtAllWhenNot) {
  host_sends("? 18 \r");
  host_leaves();
  EXPECT_EQ(unread_within(wire(), 5), std::nullopt);
  EXPECT_EQ(unread_within(wire(), 6), "? 18 \r");
  EXPECT_EQ(unread_within(wire(), 6), "");
}

}  // namespace
}  // namespace pl790sim
