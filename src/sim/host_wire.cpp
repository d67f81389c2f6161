#include "sim/host_wire.h"

#include <algorithm>
#include <limits>

#include "sim/controller_cts.h"

namespace pl790 {

namespace {

constexpr Nanos kForever = std::numeric_limits<Nanos>::max();

}  // namespace

void HostWire::read(std::span<const std::uint8_t> bytes, Nanos at) {
  for (std::uint8_t b : bytes) bytes_.push_back({b, at});
}

void HostWire::deliver(Controller& controller, Nanos now) {
  ControllerCts far(controller, handshake_, now, [&controller](Nanos t) { controller.advance(t); });
  while (!bytes_.empty()) {
    if (front_arrives_ < 0) {
      // Onto the wire once the one before has arrived, or, while CTS is low, when it rises:
      // as the pty holds the host back, what is read waits for CTS.
      const Nanos start = byte_start(pace_, bytes_.front().read_at, now, far);
      if (start < 0) break;
      front_arrives_ = pace_.begin_byte(wire::Time(start)).count();
    }
    if (front_arrives_ > now) break;
    controller.receive(bytes_.front().byte, front_arrives_);
    front_arrives_ = -1;
    bytes_.pop_front();
  }
}

Nanos HostWire::arrival(std::size_t index) const {
  if (front_arrives_ >= 0) return front_arrives_ + static_cast<Nanos>(index) * kByteTime;
  return pace_.end_of(index, wire::Time(bytes_.front().read_at)).count();
}

Nanos HostWire::arrival_of(std::size_t index) const {
  return index < bytes_.size() ? arrival(index) : kForever;
}

Nanos HostWire::next_look(bool held) const {
  Nanos look = kForever;
  // Only a command line's carriage return can lead to a reply.
  for (std::size_t k = bytes_.size(); k-- > 0;) {
    if (bytes_[k].byte == kCr) {
      look = arrival(k);
      break;
    }
  }
  if (!held && bytes_.size() > kRefillAt) {
    look = std::min(look, arrival(bytes_.size() - kRefillAt - 1));
  }
  return look;
}

}  // namespace pl790
