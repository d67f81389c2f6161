// The client end of a serial port shared over telnet with the COM-PORT option (RFC 2217), as a
// serial device server such as ser2net offers it. Bytes only: the socket is someone else's.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "platform/remote/telnet_codec.h"
#include "platform/serial_device.h"

namespace kesta {

// Negotiates the option (and binary transmission both ways), then asks for the line as a
// local port is opened: RTS off, no flow control (the program gates on CTS itself), 9600
// bit/s, 8 data bits, no parity, 1 stop bit, DTR on, notifications of line errors and of the
// modem lines, and a purge of what the server's port received before. It is ready once every
// setting is answered as asked; an answer that differs is a refusal.
//
// A server whose port has no modem lines (ser2net in front of a pty) answers every setting
// but DTR and RTS and reports the lines all low; its lines then count as high, as a local
// pty's do. Otherwise CTS, DSR and DCD are the last state the server reported (high until
// it reports one).
class ComPortClient final : private telnet::Handler {
 public:
  ComPortClient();

  // Bytes from the server. Data for the program is appended to `data`; a byte that follows a
  // reported line error carries it.
  void receive(std::span<const std::uint8_t> bytes, std::deque<ReceivedByte>& data);
  void send_data(std::uint8_t byte);
  void set_dtr(bool high);
  void set_rts(bool high);
  // What is to go to the server; taken once.
  std::string take_output();

  bool ready() const { return ready_; }
  // What the server refused, in plain words ("set its port to 4800 bit/s, not 9600").
  const std::optional<std::string>& refusal() const { return refusal_; }
  // The settings not answered yet, for a server that never finishes ("the speed, the purge").
  std::string unanswered() const;

  bool reports_modem_lines() const { return modem_control_answered_; }
  bool cts() const;

 private:
  enum class Q { kNo, kWantYes, kYes };  // RFC 1143's states, as far as this client needs them
  struct OptionState {
    Q us = Q::kNo;   // we perform it (WILL / WONT from us)
    Q him = Q::kNo;  // the server performs it
  };
  enum Answer { kSpeed, kDataSize, kParity, kStopSize, kFlowControl, kPurge, kAnswers };

  void on_data(std::uint8_t byte) override;
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override;
  // The far end asks for one side of an option on (`yes`) or off: RFC 1143's answer, `agree`
  // or `decline` (DO / DONT for the server's side, WILL / WONT for ours).
  void answer(bool yes, std::uint8_t option, Q& side, bool acceptable, std::uint8_t agree,
              std::uint8_t decline);
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override;
  void on_answer(std::uint8_t code, std::span<const std::uint8_t> value);
  void on_control_answer(std::uint8_t value);
  void send_settings();
  void command(std::uint8_t code, std::span<const std::uint8_t> value);
  void refuse(std::string what);
  void answered(Answer which);

  telnet::Reader reader_;
  std::array<OptionState, 256> options_{};
  std::deque<ReceivedByte>* data_ = nullptr;  // while receive() runs
  std::string output_;
  bool settings_sent_ = false;
  std::array<bool, kAnswers> answered_{};
  bool ready_ = false;
  std::optional<std::string> refusal_;
  bool dtr_high_ = true;
  bool rts_high_ = false;
  bool modem_control_answered_ = false;
  std::uint8_t modem_state_;
  bool line_error_pending_ = false;
  bool after_cr_ = false;  // the last data byte was a carriage return (for CR NUL)
};

}  // namespace kesta
