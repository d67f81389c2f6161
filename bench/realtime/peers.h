// What the benchmark sets beside kesta: the least a program can do for the same bytes (the
// floor), a common program that paces bytes (pv), and the serial device server in front of
// pl790-sim's pty for rfc2217:// (ser2net).
#pragma once

#include <sys/types.h>

#include <string>

#include "support/ser2net_server.h"

namespace kesta::bench {

// The scroll and wrap test's bytes as kesta sends them while it scrolls: 32 to 160 and again.
std::string scroll_stream(std::size_t bytes);

// The floor: a child process that opens `device` (9600 bit/s, raw), writes the scroll test's
// bytes one refill of 48 bytes in one write, and sleeps on an absolute timer to the next
// refill, the time the 48 bytes take on the wire, for `seconds`.
pid_t start_floor_writer(const std::string& device, double seconds);

// `pv -q -L 960` from `input` into `device`; -1 when pv cannot be run.
pid_t start_pv(const std::string& device, const std::string& input);

// ser2net with an RFC 2217 port on 127.0.0.1 in front of `device`, on a port it picks itself;
// ended with the object.
class Ser2net {
 public:
  Ser2net(const std::string& dir, const std::string& device);
  bool running() const { return !server_.ports().empty(); }
  std::string port() const;
  static bool installed();

 private:
  Ser2netServer server_;
};

}  // namespace kesta::bench
