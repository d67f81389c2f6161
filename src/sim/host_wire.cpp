#include "sim/host_wire.h"

#include <algorithm>
#include <limits>

namespace pl790 {

namespace {

constexpr Nanos kForever = std::numeric_limits<Nanos>::max();

// The controller as start_when_cts sees it, up to `present`: a moment past it is not worked
// through, but CTS then is known from the rise the controller predicts.
struct ControllerCts {
  Controller& controller;
  Nanos present;
  bool handshake;
  Nanos looked = 0;
  void advance(wire::Time t) {
    looked = t.count();
    if (looked <= present) controller.advance(looked);
  }
  bool cts() const {
    if (!handshake || looked <= present) return !handshake || controller.cts();
    return looked >= controller.next_cts_rise();
  }
  wire::Time next_change() const {
    const Nanos rise = controller.next_cts_rise();
    return rise == kForever ? wire::kNever : wire::Time(rise);
  }
};

}  // namespace

void HostWire::read(std::span<const std::uint8_t> bytes, Nanos at) {
  for (std::uint8_t b : bytes) bytes_.push_back({b, at});
}

void HostWire::deliver(Controller& controller, Nanos now) {
  while (!bytes_.empty()) {
    if (front_arrives_ < 0) {
      // Onto the wire once the one before has arrived, or, while CTS is low, when it rises:
      // as the pty holds the host back, what is read waits for CTS.
      const wire::Time free = pace_.start_at(wire::Time(bytes_.front().read_at));
      if (free.count() > now) break;
      ControllerCts far{controller, now, handshake_};
      const wire::Time start = wire::start_when_cts(free, wire::kNever, far);
      if (start == wire::kNever) break;
      front_arrives_ = pace_.begin_byte(start).count();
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
