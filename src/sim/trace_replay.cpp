#include "sim/trace_replay.h"

#include <algorithm>
#include <limits>

#include "wire/wire_pace.h"

namespace pl790 {

namespace {

constexpr Nanos kForever = std::numeric_limits<Nanos>::max();

// Moves the controller on to `t`, reporting the snapshots due strictly before it first.
class Timeline {
 public:
  Timeline(Controller& c, std::vector<Nanos> times, const SnapshotFn& snapshot)
      : c_(c), times_(std::move(times)), snapshot_(snapshot) {
    std::sort(times_.begin(), times_.end());
  }

  void run_until(Nanos t) {
    while (next_ < times_.size() && times_[next_] < t) {
      c_.advance(times_[next_]);
      c_.take_output();
      if (snapshot_) snapshot_(times_[next_], c_);
      ++next_;
    }
    c_.advance(t);
    // The replies went back to the host; kept, they would stand in next_event() for ever.
    c_.take_output();
  }

 private:
  Controller& c_;
  std::vector<Nanos> times_;
  std::size_t next_ = 0;
  const SnapshotFn& snapshot_;
};

// The controller as start_when_cts sees it: brought up to each moment through the timeline.
struct ReplayCts {
  Timeline& timeline;
  const Controller& controller;
  bool cts_used;
  Nanos looked = 0;
  void advance(wire::Time t) {
    looked = t.count();
    timeline.run_until(looked);
  }
  bool cts() const { return !cts_used || controller.cts(); }
  wire::Time next_change() const {
    const Nanos next = controller.next_event();
    return next == kForever ? wire::kNever : wire::Time(next);
  }
};

}  // namespace

Replayed replay_records(const RecordSource& records, bool cts_used, std::vector<Nanos> at_times,
                        const SnapshotFn& snapshot, const WireByteFn& on_byte) {
  Replayed out;
  Controller& c = out.controller;
  Timeline timeline(c, std::move(at_times), snapshot);
  wire::WirePace pace;
  while (const std::optional<TraceRecord> record = records()) {
    if (record->direction != TraceRecord::Direction::kTx) continue;
    for (char ch : record->bytes) {
      WireByte b;
      b.byte = static_cast<std::uint8_t>(ch);
      b.line = record->line;
      b.sent = record->at;
      const wire::Time free = pace.start_at(wire::Time(record->at));
      // The host looks at CTS before each byte; it rises as the controller works its buffer.
      // One that never rises again lets the byte go where the controller was left.
      ReplayCts far{timeline, c, cts_used};
      const wire::Time start = wire::start_when_cts(free, wire::kNever, far);
      b.start = start == wire::kNever ? far.looked : start.count();
      b.held = b.start != free.count();
      b.arrived = pace.begin_byte(wire::Time(b.start)).count();
      timeline.run_until(b.arrived);
      const std::uint64_t lost = c.stats().lost;
      c.receive(b.byte, b.arrived);
      b.lost = c.stats().lost != lost;
      if (on_byte) on_byte(b);
    }
  }
  timeline.run_until(kForever);
  return out;
}

RecordSource records_of(const Trace& trace) {
  return [&trace, next = std::size_t{0}]() mutable -> std::optional<TraceRecord> {
    if (next == trace.records.size()) return std::nullopt;
    return trace.records[next++];
  };
}

Replayed replay_trace(const Trace& trace, bool cts_used, std::vector<Nanos> at_times,
                      const SnapshotFn& snapshot) {
  std::vector<WireByte> bytes;
  Replayed out = replay_records(records_of(trace), cts_used, std::move(at_times), snapshot,
                                [&](const WireByte& b) { bytes.push_back(b); });
  out.bytes = std::move(bytes);
  return out;
}

}  // namespace pl790
