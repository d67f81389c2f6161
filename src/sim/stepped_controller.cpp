/*
 * Feeds a controller byte by byte on a clock of its own, finishing all the work each byte causes
 * and gathering the replies before the next.
 */
#include "sim/stepped_controller.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace pl790 {

void SteppedController::feed(std::uint8_t byte) {
  constexpr Nanos kIdle = std::numeric_limits<Nanos>::max();
  c_.receive(byte, t_);
  for (Nanos n = c_.next_event(); n != kIdle; n = c_.next_event()) {
    c_.advance(n);
    // An event due before t_ must not turn the clock back.
    t_ = std::max(t_, n);
    replies_ += c_.take_output();
  }
  t_ += kByteTime;
}

void SteppedController::feed(std::string_view bytes) {
  for (char b : bytes) feed(static_cast<std::uint8_t>(b));
}

std::string SteppedController::take_replies() { return std::exchange(replies_, {}); }

}  // namespace pl790
