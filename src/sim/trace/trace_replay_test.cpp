#include "sim/trace/trace_replay.h"

#include <gtest/gtest.h>

namespace pl790 {
namespace {

using D = TraceRecord::Direction;

Trace trace_of(std::vector<TraceRecord> records, bool cts_used = true) {
  Trace t;
  t.header.cts_used = cts_used;
  t.records = std::move(records);
  return t;
}

TraceRecord tx(Nanos at, std::string bytes, int line = 0) {
  return {line, at, D::kTx, std::move(bytes)};
}

bool same_picture(const Display& a, const Display& b) {
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
    }
  }
  return true;
}

TEST(TraceReplayTest, BytesLeaveWhenSentButNeverBeforeTheOneAheadHasLeftTheWire) {
  const Trace t = trace_of({tx(0, "ab"),
                            tx(1 * kMillisecond, "c"),
                            {0, 1 * kMillisecond, D::kRx, "000\r"},  // no part of the replay
                            tx(10 * kMillisecond, "d", 5)});
  const Replayed r = replay_trace(t, true);
  ASSERT_EQ(r.bytes.size(), 4u);
  EXPECT_EQ(r.bytes[0].start, 0);
  EXPECT_EQ(r.bytes[0].arrived, kByteTime);
  EXPECT_EQ(r.bytes[1].start, kByteTime);
  EXPECT_EQ(r.bytes[2].sent, 1 * kMillisecond);
  EXPECT_EQ(r.bytes[2].start, 2 * kByteTime);      // the wire was busy
  EXPECT_EQ(r.bytes[3].start, 10 * kMillisecond);  // the wire was idle
  EXPECT_EQ(r.bytes[3].line, 5);
  EXPECT_EQ(r.controller.stats().received, 4u);
}

// Lines that take the controller far longer than their bytes take to arrive.
Trace slow_lines(bool cts_used) {
  std::string s = "\x03\r";
  for (int i = 0; i < 300; ++i) s += "I 1\r";
  return trace_of({tx(0, s)}, cts_used);
}

TEST(TraceReplayTest, WithCtsTheBytesWaitForTheControllerAndNoneIsLost) {
  const Replayed r = replay_trace(slow_lines(true), true);
  EXPECT_EQ(r.controller.stats().lost, 0u);
  EXPECT_EQ(r.controller.stats().commands, 300u);
  std::size_t held = 0;
  for (std::size_t i = 1; i < r.bytes.size(); ++i) {
    EXPECT_GE(r.bytes[i].start, r.bytes[i - 1].arrived);
    held += r.bytes[i].held ? 1 : 0;
  }
  EXPECT_GT(held, 0u);
}

TEST(TraceReplayTest, WithoutCtsTheyComeBackToBackAndTheFullBufferLosesSome) {
  // The header says CTS is used; the replay is asked without it.
  const Replayed r = replay_trace(slow_lines(true), false);
  std::size_t lost = 0;
  for (std::size_t i = 0; i < r.bytes.size(); ++i) {
    EXPECT_EQ(r.bytes[i].start, static_cast<Nanos>(i) * kByteTime);
    lost += r.bytes[i].lost ? 1 : 0;
  }
  EXPECT_GT(lost, 0u);
  EXPECT_EQ(r.controller.stats().lost, lost);
}

TEST(TraceReplayTest, SnapshotsShowTheDisplayAsItStoodAtEachTimeInTimeOrder) {
  const std::string first = "\x03\rB 0,63,100,0\r";
  const Trace t = trace_of({tx(0, first), tx(1000 * kMillisecond, "/B 120,63,239,0\r")});
  const Replayed only_first = replay_trace(trace_of({tx(0, first)}), true);
  std::vector<Nanos> times;
  std::vector<Display> shown;
  // The last byte of the second box arrives 16 byte times after it was sent.
  const Nanos second_done = 1000 * kMillisecond + 16 * kByteTime;
  const Replayed r =
      replay_trace(t, true, {5000 * kMillisecond, 500 * kMillisecond, second_done - 1},
                   [&](Nanos at, const Controller& c) {
                     times.push_back(at);
                     shown.push_back(c.display());
                   });
  EXPECT_EQ(times, (std::vector<Nanos>{500 * kMillisecond, second_done - 1, 5000 * kMillisecond}));
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_TRUE(same_picture(shown[0], only_first.controller.display()));
  EXPECT_TRUE(same_picture(shown[1], only_first.controller.display()));
  EXPECT_FALSE(same_picture(shown[2], only_first.controller.display()));
  EXPECT_TRUE(same_picture(shown[2], r.controller.display()));
}

TEST(TraceReplayTest, EachByteIsHandedOnBeforeTheNextRecordIsRead) {
  const Trace t =
      trace_of({tx(0, "ab", 2), tx(1 * kMillisecond, "c", 3), tx(2 * kMillisecond, "d", 4)});
  const RecordSource all = records_of(t);
  int read = 0;
  std::vector<std::pair<int, int>> seen;  // each byte's line, and the records read by then
  const Replayed r = replay_records(
      [&] {
        ++read;
        return all();
      },
      true, {}, {}, [&](const WireByte& b) { seen.emplace_back(b.line, read); });
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{2, 1}, {2, 1}, {3, 2}, {4, 3}}));
  EXPECT_TRUE(r.bytes.empty()) << "a stream keeps no byte";
  EXPECT_EQ(r.controller.stats().received, 4u);
}

}  // namespace
}  // namespace pl790
