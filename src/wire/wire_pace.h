// The one model of a serial wire's pacing at 9600 bit/s, shared by every line kind: kesta's
// real and simulated ports, the network port, pl790-sim's wire and the trace replay. A leaf:
// it includes nothing of the project, so both the program and the software controller use it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace wire {

using Time = std::chrono::nanoseconds;
inline constexpr Time kNever = Time::max();

// One byte on the wire at 9600 bit/s, 8N1: a start bit, eight data bits and a stop bit,
// rounded to the nearest nanosecond.
inline constexpr Time kByteTime{(10 * 1'000'000'000LL + 4'800) / 9'600};
static_assert(kByteTime.count() == 1'041'667);

// A 16550's transmit FIFO: what a line holds at most beyond the program's own transmit ring.
inline constexpr std::size_t kFifoBytes = 16;
// A line that holds a FIFO's worth asks to be looked at again once this much has room, so that
// it is refilled many bytes at a time instead of after every byte. The four bytes still queued
// then give the wake-up four byte times (4 ms) to come before the line would fall idle.
inline constexpr std::size_t kFifoRefill = kFifoBytes - 4;
// What a line that may hold `lead` bytes ahead of the wire still holds when it asks for a
// refill: four of a UART's FIFO (kFifoRefill goes in at once), a quarter of a deeper one
// (a 16750's, or a paced port's lead), none of a line that takes one byte at a time.
constexpr std::size_t refill_keep(std::size_t lead) {
  if (lead > kFifoBytes) return lead / 4;
  return lead > kFifoRefill ? lead - kFifoRefill : 0;
}

// The wire's own time: bytes leave one after another, a byte time each, none before the one
// ahead of it has left; a sender may run `lead` bytes ahead of the wire, and is looked at again
// when a refill's worth has room or when the last byte has left.
class WirePace {
 public:
  explicit constexpr WirePace(std::size_t lead = kFifoBytes) : lead_(std::max<std::size_t>(1, lead)) {}

  std::size_t lead() const { return lead_; }
  void set_lead(std::size_t lead) { lead_ = std::max<std::size_t>(1, lead); }
  void reset() {
    free_at_ = Time{};
    look_at_refill_ = false;
  }

  // When a byte ready at `ready` may start: once the one ahead of it has left.
  Time start_at(Time ready) const { return std::max(ready, free_at_); }
  // A byte starts at `start` (no earlier than start_at(), later while CTS holds it); returns
  // when it has left.
  Time begin_byte(Time start) {
    free_at_ = std::max(start, free_at_) + kByteTime;
    return free_at_;
  }
  // `count` bytes handed on at `now` follow those still ahead back to back.
  void sent(Time now, std::size_t count = 1) {
    free_at_ = start_at(now) + static_cast<Time::rep>(count) * kByteTime;
    look_at_refill_ = room(now) == 0;
  }
  // The line says it still holds `count` bytes at `now` (a far end that reads slower than the
  // wire): the reckoning takes the larger.
  void holds(Time now, std::size_t count) {
    free_at_ = std::max(free_at_, now + static_cast<Time::rep>(count) * kByteTime);
  }

  // Bytes not yet wholly left at `now`; one part way out counts.
  std::size_t ahead(Time now) const {
    if (free_at_ <= now) return 0;
    return static_cast<std::size_t>((free_at_ - now + kByteTime - Time(1)) / kByteTime);
  }
  // How many bytes may be handed on at `now`.
  std::size_t room(Time now) const { return lead_ - std::min(lead_, ahead(now)); }
  // What a sender is given at `now`: the room once a refill's worth has it, none before. A
  // sender asked again just after a refill (its oldest byte gone meanwhile) would otherwise
  // hand on that one byte alone, a call of its own; held back, it still starts the moment it
  // would have, since the line runs on until the refill.
  std::size_t refill_room(Time now) {
    const std::size_t free = room(now);
    // A line still full is looked at for the refill as much as one that holds a sender back.
    look_at_refill_ = free == 0 || ahead(now) > refill_keep(lead_);
    return look_at_refill_ ? 0 : free;
  }
  bool drained(Time now) const { return now >= free_at_; }
  // When the last byte handed on has left.
  Time free_at() const { return free_at_; }
  // When the `index`-th of bytes waiting from `ready` (0: the first) has left, back to back.
  Time end_of(std::size_t index, Time ready) const {
    return start_at(ready) + static_cast<Time::rep>(index + 1) * kByteTime;
  }
  // When to look again: a sender that filled the line (even if a byte has left since), or
  // that refill_room() held back, is looked at once a refill has room (as on a UART, lead less
  // refill_keep bytes at once); one that did neither, or was not there to take the refill, has
  // nothing more to hand on, and is looked at once the last byte has left. kNever while idle.
  Time next_change(Time now) const {
    if (free_at_ <= now) return kNever;
    const Time refill = free_at_ - static_cast<Time::rep>(refill_keep(lead_)) * kByteTime;
    if ((room(now) == 0 || look_at_refill_) && refill > now) return refill;
    return free_at_;
  }

 private:
  std::size_t lead_;
  Time free_at_{};  // when the last byte handed on has left the wire
  // The last sender filled the line, or refill_room() held it back: it wants the refill.
  bool look_at_refill_ = false;
};

// CTS between bytes: when a byte that may start at `start` starts, held while the far end
// keeps CTS low. `far` is brought up to each moment looked at (`advance(t)`), says whether
// CTS is high then (`cts()`) and when it next changes by itself (`next_change()`). kNever
// when CTS is still low at `limit` (the present, for a line run on the clock).
template <class Far>
Time start_when_cts(Time start, Time limit, Far& far) {
  far.advance(start);
  while (!far.cts()) {
    const Time change = far.next_change();
    if (change == kNever || change > limit) return kNever;
    start = std::max(start, change);
    far.advance(start);
  }
  return start;
}

}  // namespace wire
