#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "sim/controller.h"
#include "sim/test_host.h"

namespace pl790 {
namespace {

constexpr Nanos kIdle = std::numeric_limits<Nanos>::max();

// Lines that cost the controller far longer than their bytes take to arrive.
std::string slow_lines(int n) {
  std::string s = "\x03\r";
  for (int i = 0; i < n; ++i) s += "I 1\r";
  return s;
}

TEST(FlowTest, WorkIsScheduledFromArrivalTimes) {
  Controller c;
  EXPECT_EQ(c.next_event(), kIdle);
  c.receive('A', 5 * kByteTime);
  EXPECT_EQ(c.next_event(), 5 * kByteTime);
  EXPECT_EQ(c.stats().characters, 0u);  // nothing is done before it is due
  c.advance(5 * kByteTime);
  EXPECT_EQ(c.stats().characters, 1u);
  EXPECT_EQ(c.next_event(), kIdle);
}

TEST(FlowTest, ReplyComesOnlyOnceTheRequestHasBeenCarriedOut) {
  Controller c;
  const std::string request = "\x03? 19 \r";
  Nanos t = 0;
  for (unsigned char b : request) c.receive(b, t += kByteTime);
  c.advance(t);
  EXPECT_EQ(c.take_output(), "");
  ASSERT_NE(c.next_event(), kIdle);
  EXPECT_GT(c.next_event(), t);
  c.advance(c.next_event());
  EXPECT_EQ(c.take_output(), "010\r");
  EXPECT_EQ(c.take_output(), "");
}

TEST(FlowTest, CtsFallsAtTheHighMarkAndRisesAtTheLowMark) {
  Controller c;
  const std::string bytes = slow_lines(70);
  std::size_t fell_at = 0, rose_at = 0;
  Nanos t = 0;
  for (unsigned char b : bytes) {
    const bool before = c.cts();
    c.receive(b, t += kByteTime);
    if (before && !c.cts()) fell_at = c.buffered();
  }
  ASSERT_FALSE(c.cts());
  while (!c.cts()) c.advance(c.next_event());
  rose_at = c.buffered();
  EXPECT_EQ(fell_at, kHighMark);
  EXPECT_EQ(rose_at, kLowMark);
  EXPECT_EQ(c.stats().lost, 0u);
}

TEST(FlowTest, BytesArrivingFasterThanTheyAreCarriedOutAreLostWhenTheBufferIsFull) {
  Controller c;
  const std::string bytes = slow_lines(150);
  Nanos t = 0;
  for (unsigned char b : bytes) c.receive(b, t += kByteTime);
  TestHost(c).finish();
  const Stats s = c.stats();
  EXPECT_EQ(s.received, bytes.size());
  EXPECT_GT(s.lost, 0u);
  EXPECT_EQ(s.peak_buffered, kBufferSize);
  // Lines that lost bytes are broken, but what got through is still carried out.
  EXPECT_GT(s.commands, 0u);
  EXPECT_LT(s.commands, 150u);
}

TEST(FlowTest, NothingIsLostWhenTheHostWaitsForCts) {
  Controller c;
  TestHost host(c, /*cts_used=*/true);
  host.send(slow_lines(150));
  host.finish();
  const Stats s = c.stats();
  EXPECT_EQ(s.lost, 0u);
  EXPECT_EQ(s.malformed, 0u);
  EXPECT_EQ(s.commands, 150u);
  EXPECT_GE(s.peak_buffered, kHighMark);  // CTS really held the host off
  EXPECT_LT(s.peak_buffered, kBufferSize);
}

}  // namespace
}  // namespace pl790
