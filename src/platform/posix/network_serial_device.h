// COM1 across the network: a serial device server's port (RFC 2217) or a raw TCP port.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/remote/com_port_client.h"
#include "platform/remote/remote_port.h"
#include "platform/remote/server_line.h"
#include "platform/runtime.h"
#include "platform/serial_device.h"

struct addrinfo;

namespace kesta {

// rfc2217:// sets the line through the COM-PORT option and takes CTS, DSR and DCD from the
// server's notifications; tcp:// carries the bytes alone, its modem lines counting as high as
// on a pty. The network hides the far UART's queue, so the device paces itself at the wire's
// speed on the program's clock, kPacedLead bytes ahead as on a pty, and a refill is one send.
// Connecting and setting the line go through the program's one wait (the OpenWait that open()
// is given), so that a break or a signal ends them; after kOpenTime the open fails. A
// connection that ends counts as a lost device.
class NetworkSerialDevice final : public SerialDevice {
 public:
  static constexpr Duration kOpenTime = std::chrono::seconds(5);
  // Finds the addresses of a name, as getaddrinfo does (the default); a stand-in in tests.
  using Lookup =
      std::function<int(const std::string& host, const std::string& service, ::addrinfo** found)>;

  NetworkSerialDevice(RemotePort port, Clock& clock, Duration open_time = kOpenTime,
                      Lookup lookup = {});
  ~NetworkSerialDevice() override { close(); }
  NetworkSerialDevice(const NetworkSerialDevice&) = delete;
  NetworkSerialDevice& operator=(const NetworkSerialDevice&) = delete;

  // `wait.each_round` may throw (a break).
  std::optional<std::string> open(const OpenWait& wait) override;
  bool cts() override { return !client_ || client_->cts(); }
  // Drops DTR and RTS by the server's commands first (rfc2217://).
  void close() override;
  void set_dtr(bool high);
  void set_rts(bool high);
  // A lead's worth also once the connection is lost: its bytes go nowhere, and nothing waits.
  std::size_t room() override;
  // The bytes go out in one send, so a refill is one segment on the network.
  void write(std::span<const std::uint8_t> bytes) override;
  bool output_drained() override;
  std::optional<ReceivedByte> read() override;
  bool lost() override { return fd_ >= 0 && lost_; }
  // The server closed the connection, and the last line of text it sent, escaped and cut
  // short: a server that turns a host away says why (ser2net: "Port's device already in use").
  std::string lost_reason() const override;
  // Readable when the socket has input or, while bytes wait for room, room; -1 once lost.
  // While the device holds off reading, only room or the end of the connection.
  int input_fd() const override { return fd_ < 0 || lost_ ? -1 : epoll_fd_; }
  Instant next_event() override;
  // What the device holds of the input, for the tests: never more than one read's worth.
  std::size_t input_held() const { return input_.size(); }
  // What the device holds for the server, for the tests.
  std::size_t output_held() const { return output_.size(); }

  // One read from the socket, a receive queue's worth: the socket keeps the rest, and TCP's
  // window holds back a peer that sends faster than the program takes it.
  static constexpr std::size_t kReadBytes = 512;
  // The most output the device holds and still reads: beyond it, it reads no more until the
  // server has taken some, so that TCP's window holds back a server that asks and never reads,
  // as it does one that floods. A server that reads never leaves this much: the line's
  // settings, a lead (its IAC doubled) and one read's answers come to far less.
  static constexpr std::size_t kHeldOutput = 8 * kReadBytes;
  // The longest line of the server's that lost_reason() quotes: a message, not a flood.
  static constexpr std::size_t kHeardBytes = ServerLine::kLongest;

 private:
  class Opening;
  struct PendingLookup;
  using Addresses = std::unique_ptr<::addrinfo, void (*)(::addrinfo*)>;

  // The addresses of the port's host, or why there are none by `deadline`.
  std::variant<Addresses, std::string> look_up_host(Instant deadline);
  std::optional<std::string> connect_to(const ::addrinfo& address, Instant deadline);
  void finish_connect();
  std::optional<std::string> set_up_line(Instant deadline);
  // Takes what has arrived and sends what is due.
  void pump();
  bool flush_output();
  void fill_input();
  void take_client_output();
  // The socket's events the wait looks for: input unless held off, room while bytes wait.
  void watch();
  void look_for_hang_up();
  void close_socket();
  std::string server_said() const;

  RemotePort port_;
  Lookup lookup_;
  Clock& clock_;
  // The wait of the open in progress.
  Runtime* runtime_ = nullptr;
  std::function<void()> while_waiting_;
  Duration open_time_;
  int fd_ = -1;
  int epoll_fd_ = -1;
  bool connecting_ = false;
  int connect_error_ = 0;
  std::uint32_t watched_ = 0;  // the socket's events in the epoll set
  bool lost_ = false;
  std::optional<ComPortClient> client_;  // rfc2217:// only
  std::string output_;                   // for the server, not yet taken by the socket
  std::deque<ReceivedByte> input_;
  ServerLine heard_;  // for lost_reason()
  WirePace pace_{kPacedLead};
};

}  // namespace kesta
