// The wire into a controller, as every host in front of the model drives it: pl790-sim's wire,
// the trace replay and the tests' host. Each byte leaves once the one ahead has left (the one
// model of the wire's pacing) and, with the handshake, not while the controller holds CTS low.
#pragma once

#include <limits>
#include <utility>

#include "sim/controller.h"
#include "wire/wire_pace.h"

namespace pl790 {

// The controller as wire::start_when_cts sees it. Each moment looked at up to `present` is
// worked through by `bring` (which advances the controller to it, and may do more: report a
// snapshot, take the replies); a moment past it is not, but CTS then is known from the rise
// the controller predicts.
template <class Bring>
class ControllerCts {
 public:
  ControllerCts(const Controller& controller, bool handshake, Nanos present, Bring bring)
      : controller_(controller),
        handshake_(handshake),
        present_(present),
        bring_(std::move(bring)) {}

  void advance(wire::Time t) {
    looked_ = t.count();
    if (looked_ <= present_) bring_(looked_);
  }
  bool cts() const {
    if (!handshake_) return true;
    if (looked_ <= present_) return controller_.cts();
    return looked_ >= controller_.next_cts_rise();
  }
  wire::Time next_change() const {
    const Nanos rise = controller_.next_cts_rise();
    return rise == std::numeric_limits<Nanos>::max() ? wire::kNever : wire::Time(rise);
  }

 private:
  const Controller& controller_;
  bool handshake_;
  Nanos present_;
  Bring bring_;
  Nanos looked_ = 0;
};

// The byte ready at `ready` on `pace`'s wire in front of `far`: when it starts, once the one
// ahead has left and CTS lets it; -1 while that is not known by `present` (the byte is not
// yet due, or CTS is low and will not rise by itself).
template <class Bring>
Nanos byte_start(const wire::WirePace& pace, Nanos ready, Nanos present,
                 ControllerCts<Bring>& far) {
  const wire::Time free = pace.start_at(wire::Time(ready));
  if (free.count() > present) return -1;
  const wire::Time start = wire::start_when_cts(free, wire::kNever, far);
  return start == wire::kNever ? -1 : start.count();
}

}  // namespace pl790
