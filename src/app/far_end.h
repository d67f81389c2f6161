// The far end of one run: a serial device, or the software PL790 on a line that runs in real
// time. Made afresh for every run, as a controller switched off and on again.
#pragma once

#include <memory>

#include "app/controller_peer.h"
#include "app/options.h"
#include "platform/clock.h"
#include "platform/posix/network_serial_device.h"
#include "platform/serial_device.h"
#include "platform/simulated/simulated_line.h"

namespace kesta {

struct FarEnd {
  std::unique_ptr<ControllerPeer> controller;
  std::unique_ptr<SerialDevice> device;
  SimulatedLine* line = nullptr;  // the device, when it is the simulated line
};

FarEnd make_far_end(const Options& options, Clock& clock);

// The software PL790 at the far end, or null when it is a real device.
inline const pl790::Controller* simulated_controller(const FarEnd& far) {
  return far.controller ? &far.controller->controller() : nullptr;
}

}  // namespace kesta
