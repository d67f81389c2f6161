#include "sim/host_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace pl790 {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(HostWireTest, BytesReadTogetherArriveOneByteTimeApartFromTheirRead) {
  Controller c;
  HostWire wire(true);
  const Nanos read_at = 5 * kMillisecond;
  wire.read(bytes_of("\x03\rI 1\r"), read_at);
  // The look for the reply: when the last carriage return read has arrived.
  EXPECT_EQ(wire.next_look(false), read_at + 6 * kByteTime);
  for (std::uint64_t k = 1; k <= 6; ++k) {
    wire.deliver(c, read_at + static_cast<Nanos>(k) * kByteTime - 1);
    EXPECT_EQ(c.stats().received, k - 1) << k;
    wire.deliver(c, read_at + static_cast<Nanos>(k) * kByteTime);
    EXPECT_EQ(c.stats().received, k) << k;
  }
  EXPECT_EQ(wire.waiting(), 0u);
  // A byte read after a quiet spell starts from its own read.
  wire.read(bytes_of("A"), read_at + kMillisecond * 100);
  wire.deliver(c, read_at + kMillisecond * 100 + kByteTime);
  EXPECT_EQ(c.stats().received, 7u);
}

TEST(HostWireTest, TheReadAheadAsksForMoreOnceItIsDownToARefill) {
  HostWire wire(false);
  const std::string bytes(HostWire::kReadAhead, 'x');
  wire.read(bytes_of(bytes), 0);
  EXPECT_EQ(wire.room(), 0u);
  EXPECT_FALSE(wire.wants_more());
  // The look comes as the byte that leaves kRefillAt waiting arrives; none while CTS holds.
  const std::size_t arrived = HostWire::kReadAhead - HostWire::kRefillAt;
  EXPECT_EQ(wire.next_look(false), static_cast<Nanos>(arrived) * kByteTime);
  EXPECT_EQ(wire.next_look(true), std::numeric_limits<Nanos>::max());
  Controller c;
  wire.deliver(c, static_cast<Nanos>(arrived) * kByteTime);
  EXPECT_TRUE(wire.wants_more());
  EXPECT_EQ(wire.room(), arrived);
}

// Lines that cost the controller far longer than their bytes take to arrive.
std::string slow_lines(int n) {
  std::string s = "\x03\r";
  for (int i = 0; i < n; ++i) s += "I 1\r";
  return s;
}

// Feeds the wire from a host that writes `bytes` as fast as the read-ahead takes them, a byte
// time at a time, until CTS falls; returns the time it fell.
Nanos feed_until_cts_falls(Controller& c, HostWire& wire, const std::string& bytes) {
  std::size_t fed = 0;
  Nanos t = 0;
  while (c.cts() && t < 10'000 * kByteTime) {
    if (wire.wants_more() && fed < bytes.size()) {
      const std::size_t n = std::min(wire.room(), bytes.size() - fed);
      wire.read(bytes_of(bytes.substr(fed, n)), t);
      fed += n;
    }
    t += kByteTime;
    wire.deliver(c, t);
    c.advance(t);
  }
  return t;
}

TEST(HostWireTest, WhileCtsIsLowNoByteStartsAndTheNextArrivesAByteTimeAfterTheRise) {
  Controller c;
  HostWire wire(true);
  const Nanos fell = feed_until_cts_falls(c, wire, slow_lines(100));
  ASSERT_FALSE(c.cts());
  ASSERT_GT(wire.waiting(), 0u);
  const std::uint64_t received = c.stats().received;
  const Nanos rise = c.next_cts_rise();
  ASSERT_GT(rise, fell + kByteTime);
  // CTS fell as a byte arrived, so none was on the wire: the next starts at the rise.
  wire.deliver(c, rise - 1);
  EXPECT_EQ(c.stats().received, received);
  wire.deliver(c, rise + kByteTime - 1);
  EXPECT_EQ(c.stats().received, received);
  wire.deliver(c, rise + kByteTime);
  EXPECT_EQ(c.stats().received, received + 1);
  EXPECT_EQ(c.stats().lost, 0u);
}

TEST(HostWireTest, WithoutTheHandshakeCtsHoldsNothingBack) {
  Controller c;
  HostWire wire(false);
  const Nanos fell = feed_until_cts_falls(c, wire, slow_lines(100));
  ASSERT_FALSE(c.cts());
  const std::uint64_t received = c.stats().received;
  wire.deliver(c, fell + 3 * kByteTime);
  EXPECT_EQ(c.stats().received, received + 3);
}

}  // namespace
}  // namespace pl790
