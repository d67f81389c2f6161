// A trace's sent bytes played into the model on the trace's times, in model time (no sleeping):
// each byte leaves when it was sent, but not before the byte ahead of it has left the wire,
// and, when CTS is used, not while the controller holds CTS low; it arrives one byte time
// later. So the display is what the controller would have shown at any moment of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/controller.h"
#include "sim/trace_file.h"

namespace pl790 {

// One sent byte on its way through the wire.
struct WireByte {
  std::uint8_t byte = 0;
  std::size_t record = 0;  // index of its TX record in the trace
  Nanos sent = 0;          // the TX line's time
  Nanos start = 0;         // when it began to leave
  Nanos arrived = 0;       // start + one byte time
  bool held = false;       // CTS kept it back
  bool lost = false;       // the controller's buffer was full
};

struct Replayed {
  // On the heap: a controller's text screen draws on its own display, so it never moves.
  std::unique_ptr<Controller> owned = std::make_unique<Controller>();
  Controller& controller = *owned;  // as it stands once it has carried out everything
  std::vector<WireByte> bytes;
};

// Called with the controller as it stood at `at`: every byte that arrived by then taken, and
// the work due by then done.
using SnapshotFn = std::function<void(Nanos at, const Controller& controller)>;

// `at_times` need not be sorted; each is reported once, in time order.
Replayed replay_trace(const Trace& trace, bool cts_used, std::vector<Nanos> at_times = {},
                      const SnapshotFn& snapshot = {});

}  // namespace pl790
