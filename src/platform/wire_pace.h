// The wire's own time, for a port whose far end cannot say what it still holds.
#pragma once

#include <algorithm>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace kesta {

// Kept by a device that cannot see the far UART's queue (a pty, a port across the network):
// bytes are let go no faster than the wire at 9600 bit/s takes them, with no more than a
// 16550's FIFO of them ahead of it, so the program's own pacing holds as on a real UART.
class WirePace {
 public:
  static constexpr int kFifoBytes = static_cast<int>(kesta::kFifoBytes);
  // 10 bits a byte at 9600 bit/s.
  static constexpr Duration kByteTime = kesta::kByteTime;

  void reset() { free_at_ = Instant{}; }
  // True when one more byte would leave no more than a FIFO's worth ahead of the wire.
  bool has_room(Instant now) const { return room(now) > 0; }
  // How many bytes may be handed on at `now`: a FIFO's worth less those still ahead of the wire.
  int room(Instant now) const {
    if (free_at_ <= now) return kFifoBytes;
    const auto ahead = static_cast<int>((free_at_ - now + kByteTime - Duration(1)) / kByteTime);
    return std::max(0, kFifoBytes - ahead);
  }
  // A byte has been handed on at `now`.
  void sent(Instant now) { free_at_ = std::max(free_at_, now) + kByteTime; }
  // True once the last byte handed on has left the wire.
  bool drained(Instant now) const { return now >= free_at_; }
  // When there is room for a refill (as on a UART, kFifoRefill bytes at once), or when the
  // last byte has left; kNever while idle.
  Instant next_change(Instant now) const {
    constexpr int kKeep = static_cast<int>(refill_keep(kesta::kFifoBytes));
    if (!has_room(now)) return free_at_ - kKeep * kByteTime;
    return free_at_ > now ? free_at_ : kNever;
  }

 private:
  Instant free_at_{};  // when the last byte handed on has left the wire
};

}  // namespace kesta
