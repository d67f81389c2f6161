#include "platform/wire_pace.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

using std::chrono::milliseconds;

// 9600 bit/s with a start and a stop bit: 960 bytes a second.
constexpr Duration kByte = std::chrono::nanoseconds((1'000'000'000LL + 480) / 960);  // rounded

TEST(WirePaceTest, SixteenBytesMayBeAheadOfTheWireAndOneMoreEachByteTime) {
  WirePace pace;
  const Instant start = milliseconds(1000);
  int taken = 0;
  while (pace.has_room(start)) {
    pace.sent(start);
    ++taken;
  }
  EXPECT_EQ(taken, 16);
  // Room again once the first byte has left, not before.
  EXPECT_FALSE(pace.has_room(start + kByte - std::chrono::nanoseconds(1)));
  EXPECT_TRUE(pace.has_room(start + kByte));
  // The wake-up, though, waits for room for a refill: four bytes are still ahead then.
  const Instant wake = pace.next_change(start);
  EXPECT_EQ(wake, start + 12 * kByte);
  int refill = 0;
  while (pace.has_room(wake)) {
    pace.sent(wake);
    ++refill;
  }
  EXPECT_EQ(refill, 12);
}

TEST(WirePaceTest, RoomIsAFifoLessTheBytesStillAheadOfTheWire) {
  WirePace pace;
  const Instant start = milliseconds(10);
  EXPECT_EQ(pace.room(start), 16);
  for (int i = 0; i < 10; ++i) pace.sent(start);
  EXPECT_EQ(pace.room(start), 6);
  // A byte part way out still counts as ahead; one that has left does not.
  EXPECT_EQ(pace.room(start + kByte / 2), 6);
  EXPECT_EQ(pace.room(start + kByte), 7);
  EXPECT_EQ(pace.room(start + 10 * kByte), 16);
  for (int i = 0; i < 16; ++i) pace.sent(start + 10 * kByte);
  EXPECT_EQ(pace.room(start + 10 * kByte), 0);
  EXPECT_FALSE(pace.has_room(start + 10 * kByte));
}

TEST(WirePaceTest, DrainedOnceTheLastByteHasLeft) {
  WirePace pace;
  const Instant start = milliseconds(50);
  EXPECT_TRUE(pace.drained(start));
  EXPECT_EQ(pace.next_change(start), kNever);
  for (int i = 0; i < 3; ++i) pace.sent(start);
  EXPECT_FALSE(pace.drained(start + 2 * kByte));
  EXPECT_EQ(pace.next_change(start), start + 3 * kByte);
  EXPECT_TRUE(pace.drained(start + 3 * kByte));
  // A byte after a quiet spell starts from its own time, not from the old end.
  pace.sent(start + milliseconds(100));
  EXPECT_EQ(pace.next_change(start + milliseconds(100)), start + milliseconds(100) + kByte);
}

}  // namespace
}  // namespace kesta
