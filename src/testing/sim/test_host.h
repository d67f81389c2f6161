// For tests: the PC's end of the wire in front of a Controller. Bytes leave back to back at
// 9600 bit/s (the one model of the wire) through a 512-byte transmit queue, a send returns
// once its bytes are queued, and with `cts_used` every byte first waits for CTS, as the
// demonstration's link does.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/controller.h"
#include "sim/controller_cts.h"
#include "wire/wire_pace.h"

namespace pl790 {

class TestHost {
 public:
  static constexpr std::size_t kTransmitQueue = 512;

  explicit TestHost(Controller& c, bool cts_used = false) : c_(c), cts_used_(cts_used) {}
  TestHost(const TestHost&) = delete;  // its view of CTS works on this host's controller
  TestHost& operator=(const TestHost&) = delete;

  void send(std::string_view bytes) {
    for (unsigned char b : bytes) send_byte(b);
  }
  void line(std::string_view text) {
    send(text);
    send_byte(kCr);
  }
  void send_byte(std::uint8_t b) {
    // The send blocks while the queue is full, that is until the byte 512 places back leaves.
    if (departures_.size() == kTransmitQueue) {
      now_ = std::max(now_, departures_.front());
      departures_.pop_front();
    }
    const Nanos leave = byte_start(wire_, now_, kForever, far_);
    departures_.push_back(leave);
    c_.receive(b, wire_.begin_byte(wire::Time(leave)).count());
  }

  // One reply item, up to its carriage return; the host waits for it as long as it takes.
  std::string read_item() {
    while (pending_.find('\r') == std::string::npos) {
      const Nanos t = c_.next_event();
      if (t == kForever) throw std::runtime_error("no reply comes");
      c_.advance(t);
      for (char ch : c_.take_output()) {
        pending_ += ch;
        arrivals_.push_back(replies_.begin_byte(wire::Time(t)).count());
      }
    }
    const std::size_t end = pending_.find('\r');
    std::string item = pending_.substr(0, end);
    now_ = std::max(now_, arrivals_[end]);
    pending_.erase(0, end + 1);
    arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<long>(end) + 1);
    return item;
  }

  // Lets the controller work through everything it has been sent.
  void finish() {
    for (Nanos t = c_.next_event(); t != kForever; t = c_.next_event()) {
      c_.advance(t);
      now_ = std::max(now_, t);
    }
  }

 private:
  static constexpr Nanos kForever = std::numeric_limits<Nanos>::max();

  Controller& c_;
  bool cts_used_;
  Nanos now_ = 0;
  wire::WirePace wire_;  // the bytes to the controller
  ControllerCts<std::function<void(Nanos)>> far_{c_, cts_used_, kForever,
                                                 [this](Nanos t) { c_.advance(t); }};
  std::deque<Nanos> departures_;
  std::string pending_;         // reply bytes on their way to the host
  std::deque<Nanos> arrivals_;  // when each of them arrives
  wire::WirePace replies_;      // the reply bytes' wire
};

}  // namespace pl790
