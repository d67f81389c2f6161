#include "sim/trace/trace_replay.h"

#include <limits>
#include <utility>

namespace pl790 {

Replayed replay_records(const RecordSource& records, bool cts_used, std::vector<Nanos> at_times,
                        const SnapshotFn& snapshot, const WireByteFn& on_byte, FrameLooks frames) {
  Replayed out;
  WireModel model(out.controller, cts_used, std::move(at_times), snapshot);
  model.look_every(std::move(frames));
  while (const std::optional<TraceRecord> record = records()) {
    if (record->direction != TraceRecord::Direction::kTx) continue;
    for (char ch : record->bytes) {
      const WireByte b = model.send(static_cast<std::uint8_t>(ch), record->at, record->line);
      if (on_byte) on_byte(b);
    }
  }
  model.run_until(std::numeric_limits<Nanos>::max());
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
