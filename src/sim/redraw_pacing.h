// When a live picture of the controller (kesta's panel, pl790-sim's screen) is drawn again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "sim/controller.h"

namespace pl790 {

// Draws only what may have changed, at most ten times a second, and asks to be looked at
// only while something is changing: an idle controller that was drawn as it stands wakes
// nobody.
class RedrawPacing {
 public:
  static constexpr Nanos kEvery = 100 * kMillisecond;
  static constexpr Nanos kIdle = std::numeric_limits<Nanos>::max();

  // The least time between drawings that cost `bytes` each, so that drawing all the time
  // (a display that scrolls changes every row) keeps within `bytes_per_second`.
  static constexpr Nanos every_for(std::uint64_t bytes, std::uint64_t bytes_per_second) {
    return std::max(kEvery, static_cast<Nanos>(bytes * 1000 * kMillisecond / bytes_per_second));
  }

  // Whether to draw at `now`. `more_coming`: bytes are on their way to the controller.
  bool due(const Controller& c, Nanos now, bool more_coming = false) const {
    return may_differ(c, more_coming) && now >= next_;
  }
  // Drawn at `now`; the next drawing comes no sooner than `every` later.
  void drawn(const Controller& c, Nanos now, Nanos every = kEvery) {
    drawn_revision_ = c.revision();
    drawn_once_ = true;
    next_ = now + every;
  }
  // When to look again; kIdle while nothing can change what was drawn.
  Nanos next_look(const Controller& c, bool more_coming = false) const {
    return may_differ(c, more_coming) ? next_ : kIdle;
  }

 private:
  // The controller has work in hand (it is brought up to date only when looked at), has
  // changed since the picture, or bytes are still to come.
  bool may_differ(const Controller& c, bool more_coming) const {
    return !drawn_once_ || c.revision() != drawn_revision_ || more_coming ||
           c.next_event() != kIdle;
  }

  bool drawn_once_ = false;
  std::uint64_t drawn_revision_ = 0;
  Nanos next_ = 0;
};

}  // namespace pl790
