// pl790-sim's end of the COM-PORT option (RFC 2217): the host sets the line as on a serial
// device server, and hears the controller's CTS as NOTIFY-MODEMSTATE. Bytes only: the socket
// is the simulator's.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/remote/telnet_codec.h"

namespace pl790sim {

// The line as the host has set it.
struct LineSettings {
  std::uint32_t speed = 9600;
  std::uint8_t data_bits = 8;
  std::uint8_t parity = 1;     // RFC 2217's: 1 none, 2 odd, 3 even, 4 mark, 5 space
  std::uint8_t stop_bits = 1;  // 1, 2, or 3 for 1.5
  // As the controller's UART is set: anything else and what the host sends is garbage to it.
  bool as_the_controller() const {
    return speed == 9600 && data_bits == 8 && parity == 1 && stop_bits == 1;
  }
  // "9600 8N1", "19200 7E2", "4800 8N1.5".
  std::string text() const;
};

// Takes every setting the host asks for, within what a UART can be set to, and answers with
// what it set; answers a question (a value of 0) with the present setting. Binary
// transmission and suppress-go-ahead are agreed both ways, every other option refused.
class ComPortServer final : private kesta::telnet::Handler {
 public:
  ComPortServer();

  // Bytes from the host; returns its data.
  std::string receive(std::span<const std::uint8_t> bytes);
  // Reply bytes for the host.
  void send_data(std::string_view bytes);
  // The controller's CTS now: told to the host when it changes and the host has asked to hear
  // of CTS.
  void set_cts(bool high);
  // What is to go to the host; taken once.
  std::string take_output();

  const LineSettings& line() const { return line_; }
  bool dtr() const { return dtr_; }
  // The host asked for hardware flow control: the server's port then holds the host's bytes
  // while CTS is low, as the pty does.
  bool hardware_flow() const { return hardware_flow_; }
  // True once after the host has asked for what it sent before and the wire has not carried
  // to be dropped (what came before the purge in the same read is dropped already).
  bool take_purge_request();

 private:
  void on_data(std::uint8_t byte) override;
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override;
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;
  void on_command(std::uint8_t code, std::span<const std::uint8_t> value);
  std::uint8_t on_control(std::uint8_t value);
  void answer(std::uint8_t code, std::span<const std::uint8_t> value);
  void notify_modem_state(std::uint8_t changes);

  kesta::telnet::Reader reader_;
  std::array<bool, 256> ours_{};    // options we perform
  std::array<bool, 256> theirs_{};  // options the host performs
  std::string* data_ = nullptr;     // while receive() runs
  std::string output_;
  LineSettings line_;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  bool hardware_flow_ = false;
  bool cts_ = true;
  bool after_cr_ = false;  // the last data byte was a carriage return (for CR NUL)
  std::uint8_t modem_mask_ = 0xFF;
  bool purge_ = false;
};

}  // namespace pl790sim
