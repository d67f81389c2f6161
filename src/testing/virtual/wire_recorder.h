// The far end that tests put on the simulated line: it keeps every byte with the time it
// arrived, plays scripted replies and CTS changes, and can pass the bytes on to another far
// end (the software PL790).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/simulated/simulated_line.h"

namespace kesta {

struct WireByte {
  Instant at;
  std::uint8_t byte;
};

class WireRecorder final : public Peer {
 public:
  // Bytes go on to `next` as well (its replies and CTS then reach the PC).
  void forward_to(Peer* next);
  // One scripted reply is sent back after each carriage return that ends a line starting with
  // "?", in order.
  void reply_to_requests(std::vector<std::string> replies);
  // Sends bytes towards the PC at a virtual time.
  void transmit_at(Instant at, std::string bytes, bool line_error = false);
  void set_cts_at(Instant at, bool high);
  // The far end goes away at a virtual time, as a cable pulled out or a server that closes.
  void hang_up_at(Instant at);

  const std::vector<WireByte>& bytes() const { return bytes_; }
  std::string text() const;
  std::size_t replies_left() const { return replies_.size(); }

  void attach(LineEnd& line) override;
  void on_byte(std::uint8_t byte, Instant at) override;
  void advance(Instant now) override;
  Instant next_event() override;

 private:
  struct Scheduled {
    enum class Kind { kBytes, kCts, kHangUp };
    Instant at;
    Kind kind = Kind::kBytes;
    std::string bytes;
    bool line_error = false;
    bool cts_high = false;
  };
  LineEnd* line_ = nullptr;
  Peer* next_ = nullptr;
  std::vector<WireByte> bytes_;
  std::string current_line_;
  std::deque<std::string> replies_;
  std::vector<Scheduled> scheduled_;
};

}  // namespace kesta
