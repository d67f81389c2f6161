// pl790-sim's raw TCP port: the wire is the connection of one host at a time.
#pragma once

#include <poll.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/remote/host_port.h"

namespace pl790sim {

// Listens on "[HOST:]PORT" (HOST a name, an IPv4 address or an IPv6 address in brackets; no
// HOST: every address of this machine). A second host is kept waiting until the first has
// gone, as a second cable would find the controller's one port taken.
class TcpWire {
 public:
  TcpWire() = default;
  ~TcpWire();
  TcpWire(const TcpWire&) = delete;
  TcpWire& operator=(const TcpWire&) = delete;

  // A plain-words reason on failure.
  std::optional<std::string> listen(const std::string& where);
  // Where it listens, as a host would name it: "127.0.0.1:5000", "[::1]:5000"; a port of 0
  // has become the one the system chose.
  const std::string& address() const { return address_; }
  // The host's connection, or -1 while there is none.
  int host_fd() const { return host_; }
  // What to wait on while no host is connected.
  int listen_fd() const { return listen_; }
  // Takes a host that is waiting to connect, if there is none yet.
  void accept_host();
  void drop_host();
  // Closes the connection of a host that has left. What it sent and is still unread comes
  // back when it fits in `room` (the last bytes of a host that kept to the wire's pace); a
  // backlog beyond that goes with the connection, and nullopt says so.
  std::optional<std::string> drop_left_host(std::size_t room);

  // How much of the host's sending waits unread: a host that keeps to the wire's pace leaves
  // a few hundred bytes at most.
  std::size_t backlog() const;
  // A backlog beyond this (some eight seconds of the wire; a paced host leaves a few hundred
  // bytes) may hide the host's departure: its end's shutting comes behind it, and would be
  // seen only once the wire had taken all. Well below a socket's smallest receive buffer.
  static constexpr std::size_t kHidingBacklog = std::size_t{8} * 1024;
  // While the next host waits behind such a backlog: reads what the host has sent, at the
  // network's speed and at most `limit` bytes, and throws it away, as a controller whose
  // buffer is full loses what comes. True when that reached the host's end: it has gone.
  bool drain_backlog(std::size_t limit);

  // Asked for besides input in every poll of the host's connection: its end shut, seen even
  // while the model is behind and nothing is being read.
  static constexpr short kLeaving = POLLRDHUP;
  // True when a poll's `revents` say the host has gone (hung up, reset, or its end shut) and
  // there is no input to read first. A host that leaves with a backlog is not waited for
  // while it drains at the wire's speed: the next host is served at once.
  static bool host_left(short revents) {
    return (revents & POLLIN) == 0 && (revents & (POLLHUP | POLLERR | kLeaving)) != 0;
  }

 private:
  int listen_ = -1;
  int host_ = -1;
  std::string address_;
};

// What a read of a host's connection `fd` that throws the bytes away took, and whether it
// reached the host's end: the host has gone (it left, or the connection failed).
struct Drained {
  std::size_t bytes = 0;
  bool gone = false;
};
// Reads what `fd` holds unread, at the network's speed and at most `limit` bytes, and throws
// it away.
Drained drain_connection(int fd, std::size_t limit);
// All that `fd` holds unread, when it fits in `room`; else nullopt, and nothing is read.
std::optional<std::string> unread_within(int fd, std::size_t room);

// "[HOST:]PORT" read as kesta reads HOST:PORT, the host optional and port 0 allowed; else the
// message that says what is wrong with it.
std::variant<kesta::HostPort, std::string> listen_address(std::string_view where);

}  // namespace pl790sim
