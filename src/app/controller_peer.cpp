#include "app/controller_peer.h"

#include <algorithm>
#include <string>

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
  // Each reply goes out from when it was ready, however late the line looks.
  for (pl790::Nanos ready = controller_->next_reply(); ready <= now.count();
       ready = controller_->next_reply()) {
    const std::string reply = controller_->take_reply();
    if (reply.empty()) break;
    for (char c : reply) line_->transmit_from(Instant(ready), static_cast<std::uint8_t>(c));
  }
}

Instant ControllerPeer::next_event() {
  // Its work on each byte needs no one woken: the line brings it up to date whenever it is
  // looked at. What the PC must see on time is a reply starting and CTS rising.
  return Instant(std::min(controller_->next_reply(), controller_->next_cts_rise()));
}

}  // namespace kesta
