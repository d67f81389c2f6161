// The model behind a wire, fed one sent byte at a time: each byte leaves when it was sent, but
// not before the byte ahead of it has left the wire and, when CTS is used, not while the
// controller holds CTS low; it arrives one byte time later. A trace's replay and the judge of a
// live run both play the host's bytes into the model this way, so the model stands at any
// moment where the controller would.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "sim/controller.h"
#include "wire/wire_pace.h"

namespace pl790 {

// One sent byte on its way through the wire.
struct WireByte {
  std::uint8_t byte = 0;
  int line = 0;       // its TX line in the trace
  Nanos sent = 0;     // the TX line's time
  Nanos start = 0;    // when it began to leave
  Nanos arrived = 0;  // start + one byte time
  bool held = false;  // CTS kept it back
  bool lost = false;  // the controller's buffer was full
};

// Called with the controller as it stood at `at`: every byte that arrived by then taken, and
// the work due by then done.
using SnapshotFn = std::function<void(Nanos at, const Controller& controller)>;

// A look at the controller on a grid of `every` (from the link's opening), at each point
// where it may have changed since the last look, and at none while it stands still: what a
// film of the display needs.
struct FrameLooks {
  Nanos every = 0;
  SnapshotFn look;
};

class WireModel {
 public:
  // Drives `controller`, which must outlive the model. `at_times` need not be sorted; each goes
  // to `snapshot` once, in time order. With `keep_replies` the replies made are kept for
  // take_read(); otherwise they go back to the host unseen.
  WireModel(Controller& controller, bool cts_used, std::vector<Nanos> at_times = {},
            SnapshotFn snapshot = {}, bool keep_replies = false);

  // Looks at the controller by `frames` from now on.
  void look_every(FrameLooks frames) { frames_ = std::move(frames); }
  // A byte the host sent at `sent` (from its trace line `line`), once it has arrived.
  WireByte send(std::uint8_t byte, Nanos sent, int line = 0);
  // Does the work due by `t`, the snapshots due before it first.
  void run_until(Nanos t);
  // Works through what the controller still has to do from `from` on; when it was done.
  Nanos run_out(Nanos from);
  // Runs the controller on until it has a reply ready or has nothing more to do.
  void run_to_reply();
  // The oldest reply kept, if any.
  std::optional<Controller::Read> take_read();
  std::size_t replies_kept() const { return replies_.size(); }

 private:
  Controller& c_;
  bool cts_used_;
  std::vector<Nanos> times_;
  std::size_t next_time_ = 0;
  SnapshotFn snapshot_;
  bool keep_replies_;
  wire::WirePace pace_;
  Nanos now_ = 0;
  std::deque<Controller::Read> replies_;
  FrameLooks frames_;
  Nanos frame_ = 0;  // the next point of the frame grid
  std::uint64_t looked_revision_ = ~std::uint64_t{0};

  // The controller advanced to `t`, its replies taken.
  void move_to(Nanos t);
  // The next point of the frame grid to look at; none while the controller stands still.
  Nanos next_frame() const;
};

}  // namespace pl790
