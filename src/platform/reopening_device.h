// A port opened again after a run that lost it: an adapter pulled out and plugged back in, a
// serial device server started again. Its open waits for the port to come back, trying once a
// second for at most kReopenFor, before it gives the last reason; the rest is the port's own.
#pragma once

#include <memory>

#include "platform/serial_device.h"

namespace kesta {

class ReopeningDevice : public SerialDevice {
 public:
  // Time enough for an adapter's USB enumeration and a udev rule, or a server's restart.
  static constexpr Duration kReopenFor = std::chrono::seconds(30);
  static constexpr Duration kTryEvery = std::chrono::seconds(1);

  explicit ReopeningDevice(std::unique_ptr<SerialDevice> port) : port_(std::move(port)) {}

  // Tries until the port opens or kReopenFor has passed, in the program's one wait: a break
  // ends it at once.
  std::optional<std::string> open(const OpenWait& wait) override;
  void close() override { port_->close(); }
  bool cts() override { return port_->cts(); }
  void keep_to_cts(bool on) override { port_->keep_to_cts(on); }
  std::size_t room() override { return port_->room(); }
  void write(std::span<const std::uint8_t> bytes) override { port_->write(bytes); }
  bool output_drained() override { return port_->output_drained(); }
  std::optional<ReceivedByte> read() override { return port_->read(); }
  bool lost() override { return port_->lost(); }
  std::string lost_reason() const override { return port_->lost_reason(); }
  int input_fd() const override { return port_->input_fd(); }
  Instant next_event() override { return port_->next_event(); }
  bool tells_cts_changes() const override { return port_->tells_cts_changes(); }

 private:
  std::unique_ptr<SerialDevice> port_;
};

}  // namespace kesta
