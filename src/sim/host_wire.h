// pl790-sim's side of the wire: what it has read from the host (its pty or its socket) ahead
// of the wire, put onto the wire byte by byte at 9600 bit/s through the one model of the
// wire's pacing, none started while the controller holds CTS low.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

#include "sim/controller.h"
#include "wire/wire_pace.h"

namespace pl790 {

class HostWire {
 public:
  // Bytes read ahead of the wire; the rest wait in the pty, which holds the host back. As
  // none goes onto the wire while CTS is low, the read-ahead cannot overrun the controller's
  // buffer however much it holds: enough for what a host keeps ahead of its wire.
  static constexpr std::size_t kReadAhead = 128;
  // Read again once it is down to this: each read then takes what the host wrote in several
  // goes, and the wire still never runs dry.
  static constexpr std::size_t kRefillAt = 16;

  // `handshake`: the controller's CTS holds the wire (off: as a line without CTS).
  explicit HostWire(bool handshake) : handshake_(handshake) {}
  // A serial device server's port, whose flow control the host sets.
  void set_handshake(bool on) { handshake_ = on; }
  bool handshake() const { return handshake_; }

  // Bytes read from the host at `at`.
  void read(std::span<const std::uint8_t> bytes, Nanos at);
  // Lets go of what has not yet gone onto the wire: the host that sent it has left.
  void drop() {
    bytes_.clear();
    front_arrives_ = -1;
  }
  // Hands the controller every byte that has arrived by `now`, each at its own time.
  void deliver(Controller& controller, Nanos now);

  std::size_t waiting() const { return bytes_.size(); }
  // How many bytes a read may take now.
  std::size_t room() const { return kReadAhead - bytes_.size(); }
  bool wants_more() const { return bytes_.size() <= kRefillAt; }
  // When the wire next needs the loop while CTS does not hold it (`held`: it does): the last
  // carriage return read has arrived, so that a reply goes out when it is ready; or the
  // read-ahead is down to kRefillAt. INT64_MAX: nothing due.
  Nanos next_look(bool held) const;
  // When the `index`-th byte waiting (from 0) arrives if none is held back; INT64_MAX when
  // fewer wait.
  Nanos arrival_of(std::size_t index) const;

 private:
  struct Waiting {
    std::uint8_t byte;
    Nanos read_at;
  };
  // When the `index`-th byte waiting arrives, if CTS lets them follow the first back to back.
  Nanos arrival(std::size_t index) const;

  bool handshake_;
  std::deque<Waiting> bytes_;
  wire::WirePace pace_;
  Nanos front_arrives_ = -1;  // the first byte's arrival once it is on the wire, else -1
};

}  // namespace pl790
