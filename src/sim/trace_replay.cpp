#include "sim/trace_replay.h"

#include <algorithm>
#include <limits>

#include "sim/controller_cts.h"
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
  // Works through what the controller still has to do from `from` on; when it was done.
  Nanos run_out(Nanos from) {
    Nanos at = from;
    for (Nanos t = c_.next_event(); t != kForever; t = c_.next_event()) {
      at = std::max(at, t);
      run_until(at);
    }
    return at;
  }

 private:
  Controller& c_;
  std::vector<Nanos> times_;
  std::size_t next_ = 0;
  const SnapshotFn& snapshot_;
};

}  // namespace

Replayed replay_records(const RecordSource& records, bool cts_used, std::vector<Nanos> at_times,
                        const SnapshotFn& snapshot, const WireByteFn& on_byte) {
  Replayed out;
  Controller& c = out.controller;
  Timeline timeline(c, std::move(at_times), snapshot);
  wire::WirePace pace;
  ControllerCts far(c, cts_used, kForever, [&timeline](Nanos t) { timeline.run_until(t); });
  while (const std::optional<TraceRecord> record = records()) {
    if (record->direction != TraceRecord::Direction::kTx) continue;
    for (char ch : record->bytes) {
      WireByte b;
      b.byte = static_cast<std::uint8_t>(ch);
      b.line = record->line;
      b.sent = record->at;
      // The host looks at CTS before each byte; it rises as the controller works its buffer.
      // One that never rises again lets the byte go once the controller has done all it can.
      const Nanos free = pace.start_at(wire::Time(record->at)).count();
      const Nanos start = byte_start(pace, record->at, kForever, far);
      b.start = start >= 0 ? start : timeline.run_out(free);
      b.held = b.start != free;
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
