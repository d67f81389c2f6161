// Port names that stand for a serial port across the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kesta {

// "rfc2217://HOST:PORT" is a serial device server (ser2net, a terminal server) that sets the
// line and reports the modem lines by the telnet COM-PORT option; "tcp://HOST:PORT" carries
// the bytes alone. HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct RemotePort {
  enum class Protocol { kRfc2217, kRawTcp };
  Protocol protocol = Protocol::kRawTcp;
  std::string host;     // without the brackets of an IPv6 address
  std::string service;  // the TCP port, digits
  // As the operator would write it again: "rfc2217://[::1]:3001".
  std::string name() const;
};

struct RemotePortError {
  std::string message;
};

// nullopt: `port` is a device path. Otherwise the remote port, or what is wrong with its form.
std::optional<std::variant<RemotePort, RemotePortError>> parse_remote_port(std::string_view port);

}  // namespace kesta
