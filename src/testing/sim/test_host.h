// For tests: the PC's end of the wire in front of a Controller. Bytes leave back to back at
// 9600 bit/s through a 512-byte transmit queue, a send returns once its bytes are queued,
// waits run on the host's clock while the queue drains, and with `cts_used` every byte first
// waits for CTS, as the demonstration's link does.
#pragma once

#include <algorithm>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sim/controller.h"

namespace pl790 {

class TestHost {
 public:
  static constexpr std::size_t kTransmitQueue = 512;

  explicit TestHost(Controller& c, bool cts_used = false) : c_(c), cts_used_(cts_used) {}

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
    Nanos leave = std::max(now_, wire_free_);
    if (cts_used_) leave = wait_for_cts(leave);
    wire_free_ = leave + pl790::kByteTime;
    departures_.push_back(leave);
    c_.receive(b, wire_free_);
  }
  void wait(int hundredths) { now_ += Nanos{hundredths} * 10 * kMillisecond; }
  void pause_long() { wait(206); }
  void pause_mid() { wait(126); }
  void pause_short() { wait(66); }
  void pause_short_if_no_cts() {
    if (!cts_used_) pause_short();
  }

  // One reply item, up to its carriage return; the host waits for it as long as it takes.
  std::string read_item() {
    while (pending_.find('\r') == std::string::npos) {
      const Nanos t = c_.next_event();
      if (t == std::numeric_limits<Nanos>::max()) throw std::runtime_error("no reply comes");
      c_.advance(t);
      for (char ch : c_.take_output()) {
        reply_free_ = std::max(reply_free_, t) + pl790::kByteTime;
        pending_ += ch;
        arrivals_.push_back(reply_free_);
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
    for (Nanos t = c_.next_event(); t != std::numeric_limits<Nanos>::max(); t = c_.next_event()) {
      c_.advance(t);
      now_ = std::max(now_, t);
    }
  }

  Nanos now() const { return now_; }
  bool cts_used() const { return cts_used_; }

 private:
  Nanos wait_for_cts(Nanos t) {
    c_.advance(t);
    while (!c_.cts()) {
      t = std::max(t, c_.next_event());
      c_.advance(t);
    }
    return t;
  }

  Controller& c_;
  bool cts_used_;
  Nanos now_ = 0;
  Nanos wire_free_ = 0;
  std::deque<Nanos> departures_;
  std::string pending_;         // reply bytes on their way to the host
  std::deque<Nanos> arrivals_;  // when each of them arrives
  Nanos reply_free_ = 0;
};

}  // namespace pl790
