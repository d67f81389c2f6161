// The software PL790 at the far end of a simulated line: bytes from the PC go into the
// controller, its CTS output drives the line's CTS, and its replies go back over the line.
#pragma once

#include <cstdint>

#include "platform/simulated/simulated_line.h"
#include "sim/controller.h"

namespace kesta {

class ControllerPeer final : public Peer {
 public:
  // Owns a controller of its own.
  ControllerPeer() = default;
  // Drives `controller`, which must outlive the peer.
  explicit ControllerPeer(pl790::Controller& controller) : controller_(&controller) {}
  ControllerPeer(const ControllerPeer&) = delete;
  ControllerPeer& operator=(const ControllerPeer&) = delete;

  void attach(LineEnd& line) override;
  void on_byte(std::uint8_t byte, Instant at) override;
  void advance(Instant now) override;
  Instant next_event() override;

  pl790::Controller& controller() { return *controller_; }
  const pl790::Controller& controller() const { return *controller_; }

 private:
  pl790::Controller own_;
  pl790::Controller* controller_ = &own_;
  LineEnd* line_ = nullptr;
  bool hung_up_ = false;
};

}  // namespace kesta
