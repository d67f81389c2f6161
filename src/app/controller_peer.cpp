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
  if (const pl790::Nanos at = controller_->hangup_at(); !hung_up_ && at <= now.count()) {
    hung_up_ = true;
    controller_->hung_up(at);
    line_->hang_up();
  }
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
  // looked at. What the PC must see on time is a reply starting (also one whose question the
  // controller has not yet reached) and CTS rising.
  // A fault's hang-up, too: the PC learns it when it happens, not at its next send.
  const pl790::Nanos hangup = hung_up_ ? pl790::kNoTime : controller_->hangup_at();
  return Instant(std::min({controller_->next_reply_ready(), controller_->next_cts_rise(), hangup}));
}

}  // namespace kesta
