// A trace's sent bytes played into the model on the trace's times, in model time (no sleeping):
// each byte leaves when it was sent, but not before the byte ahead of it has left the wire,
// and, when CTS is used, not while the controller holds CTS low; it arrives one byte time
// later. So the display is what the controller would have shown at any moment of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sim/controller.h"
#include "sim/trace/trace_file.h"
#include "sim/wire_model.h"

namespace pl790 {

struct Replayed {
  // On the heap: a controller's text screen draws on its own display, so it never moves.
  std::unique_ptr<Controller> owned = std::make_unique<Controller>();
  Controller& controller = *owned;  // as it stands once it has carried out everything
  std::vector<WireByte> bytes;      // replay_trace's only: a stream keeps none
};

// A trace's records in the file's order, one at a time; nullopt at the end.
using RecordSource = std::function<std::optional<TraceRecord>()>;
// Each sent byte once it has arrived at the controller.
using WireByteFn = std::function<void(const WireByte&)>;

// `at_times` need not be sorted; each is reported once, in time order. Holds one record at a
// time however long the trace: each byte goes to `on_byte` and is forgotten.
// `frames`, if given, looks at the controller for a film.
Replayed replay_records(const RecordSource& records, bool cts_used, std::vector<Nanos> at_times,
                        const SnapshotFn& snapshot, const WireByteFn& on_byte,
                        FrameLooks frames = {});

// A whole trace in memory, every byte kept in `bytes`.
Replayed replay_trace(const Trace& trace, bool cts_used, std::vector<Nanos> at_times = {},
                      const SnapshotFn& snapshot = {});

// The records of a trace in memory, as a stream.
RecordSource records_of(const Trace& trace);

}  // namespace pl790
