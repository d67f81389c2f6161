#include "app/controller_peer.h"

namespace kesta {

void ControllerPeer::attach(LineEnd& line) {
  line_ = &line;
  line_->set_cts(controller_->cts());
}

void ControllerPeer::on_byte(std::uint8_t byte, Instant at) {
  controller_->receive(byte, at.count());
  if (line_) line_->set_cts(controller_->cts());
}

void ControllerPeer::advance(Instant now) {
  controller_->advance(now.count());
  if (!line_) return;
  line_->set_cts(controller_->cts());
  for (char c : controller_->take_output()) line_->transmit(static_cast<std::uint8_t>(c));
}

Instant ControllerPeer::next_event() { return Instant(controller_->next_event()); }

}  // namespace kesta
