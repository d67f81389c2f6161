#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "testing/sim/test_host.h"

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

// What makes CTS fall, as three kinds of work: command lines, text that scrolls, graphics.
struct RiseCase {
  const char* name;
  std::string bytes;
};

std::string scrolling_text(int n) {
  std::string s = "\x03\rM 0,07h\r\x04";
  for (int i = 0; i < n; ++i) s += static_cast<char>(32 + i % 129);
  return s;
}

std::string graphics_rows(int n) {
  std::string s = "\x03\rG 0,0,0\r";
  for (int i = 0; i < n; ++i) s += "G 10,0FFh,81h,81h,81h,81h,81h,81h,81h,81h,0FFh\r";
  return s;
}

class CtsRiseTest : public testing::TestWithParam<RiseCase> {};

// Faster than the wire, so that any kind of work fills the buffer.
constexpr Nanos kBurst = kByteTime / 20;

TEST_P(CtsRiseTest, TheMomentCtsRisesIsKnownAheadAndTheLookAheadDrawsNothing) {
  Controller c;
  Nanos t = 0;
  for (unsigned char b : GetParam().bytes) {
    c.receive(b, t += kBurst);
    if (!c.cts()) break;
  }
  ASSERT_FALSE(c.cts());
  EXPECT_EQ(c.next_cts_rise(), c.next_cts_rise());
  const Nanos predicted = c.next_cts_rise();
  const std::vector<bool> before = [&] {
    std::vector<bool> px;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) px.push_back(c.display().pixel(x, y));
    }
    return px;
  }();
  const std::uint64_t revision = c.revision();
  // Step by step through the work, as someone watching every byte would.
  Nanos rose = kIdle;
  while (rose == kIdle && c.next_event() != kIdle) {
    const Nanos step = c.next_event();
    c.advance(step);
    if (c.cts()) rose = step;
  }
  EXPECT_EQ(predicted, rose);
  EXPECT_GT(c.revision(), revision);
  // The look ahead ran on a copy: the display it started from was the controller's own.
  Controller fresh;
  Nanos u = 0;
  std::size_t taken = 0;
  for (unsigned char b : GetParam().bytes) {
    fresh.receive(b, u += kBurst);
    ++taken;
    if (!fresh.cts()) break;
  }
  std::vector<bool> fresh_px;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) fresh_px.push_back(fresh.display().pixel(x, y));
  }
  EXPECT_EQ(before, fresh_px);
  EXPECT_GT(taken, kHighMark);
}

INSTANTIATE_TEST_SUITE_P(Work, CtsRiseTest,
                         testing::Values(RiseCase{"CommandLines", slow_lines(70)},
                                         RiseCase{"ScrollingText", scrolling_text(600)},
                                         RiseCase{"GraphicsRows", graphics_rows(40)}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FlowTest, CtsRiseIsNoneWhileHighAndMovesOnWhenMoreArrives) {
  Controller c;
  EXPECT_EQ(c.next_cts_rise(), kIdle);
  Nanos t = 0;
  for (unsigned char b : slow_lines(70)) {
    c.receive(b, t += kByteTime);
    if (!c.cts()) break;
  }
  const Nanos alone = c.next_cts_rise();
  // A byte more to work through before the buffer is down to the low mark.
  c.receive('x', t += kByteTime);
  EXPECT_GT(c.next_cts_rise(), alone);
}

TEST(FlowTest, TheRevisionMovesOnlyWhenSomethingArrivesOrIsCarriedOut) {
  Controller c;
  const std::uint64_t start = c.revision();
  c.advance(kByteTime * 100);
  EXPECT_EQ(c.revision(), start);  // idle: nothing to draw again
  c.receive('A', kByteTime * 101);
  const std::uint64_t arrived = c.revision();
  EXPECT_GT(arrived, start);
  c.advance(kByteTime * 101);
  EXPECT_GT(c.revision(), arrived);
  const std::uint64_t done = c.revision();
  c.advance(kByteTime * 1000);
  EXPECT_EQ(c.revision(), done);
}

}  // namespace
}  // namespace pl790
