#include "app/far_end.h"

#include "platform/posix/serial_device_posix.h"

namespace kesta {

FarEnd make_far_end(const Options& options, Clock& clock) {
  FarEnd far;
  if (options.simulate) {
    far.controller = std::make_unique<ControllerPeer>();
    if (!options.faults.empty())
      far.controller->controller().set_faults(pl790::Faults(options.faults));
    // A FIFO as a 16750's: its bytes go out back to back while the program sleeps, and stop
    // between bytes while CTS is low, so that it can hold enough to be refilled only a few
    // dozen times a second at the full speed of the line.
    auto simulated =
        std::make_unique<SimulatedLine>(clock, *far.controller, kFlowControlledFifoBytes, true);
    far.line = simulated.get();
    far.device = std::move(simulated);
  } else if (const auto remote = parse_remote_port(options.port)) {
    // The options have refused a remote port of a bad form.
    far.device = std::make_unique<NetworkSerialDevice>(std::get<RemotePort>(*remote), clock);
  } else {
    far.device = std::make_unique<PosixSerialDevice>(options.port, clock);
  }
  return far;
}

}  // namespace kesta
