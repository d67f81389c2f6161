#include "platform/simulated/simulated_line.h"

#include <algorithm>

namespace kesta {

SimulatedLine::SimulatedLine(Clock& clock, Peer& peer, std::size_t fifo_bytes,
                             bool can_stop_for_cts)
    : clock_(clock),
      peer_(peer),
      fifo_bytes_(std::max<std::size_t>(1, fifo_bytes)),
      can_stop_for_cts_(can_stop_for_cts) {
  peer_.attach(*this);
}

std::optional<std::string> SimulatedLine::open(const OpenWait&) { return open(); }

std::optional<std::string> SimulatedLine::open() {
  if (unavailable_) return unavailable_;
  open_ = true;
  stops_for_cts_ = false;
  arrived_.clear();
  set_rts(false);
  set_dtr(true);
  return std::nullopt;
}

void SimulatedLine::close() {
  if (!open_) return;
  catch_up();
  set_dtr(false);
  set_rts(false);
  open_ = false;
}

void SimulatedLine::start_next(Instant now) {
  InFlight& next = outgoing_.front();
  const Instant free = outgoing_pace_.start_at(next.done_at);
  if (free > now) return;
  // CTS as it stands when the wire is free: the far end is brought up to then, and on to each
  // change of its own while CTS stays low.
  FarCts far{*this};
  const Instant start = wire::start_when_cts(free, now, far);
  if (start == kNever) return;
  next.started = true;
  next.done_at = outgoing_pace_.begin_byte(start);
}

void SimulatedLine::catch_up() {
  const Instant now = clock_.now();
  while (!outgoing_.empty()) {
    if (!outgoing_.front().started) start_next(now);
    if (!outgoing_.front().started || outgoing_.front().done_at > now) break;
    const InFlight done = outgoing_.front();
    outgoing_.pop_front();
    // The far end takes each byte at the time it arrived, having done what was due before.
    peer_.advance(done.done_at);
    if (open_) peer_.on_byte(done.byte, done.done_at);
  }
  peer_.advance(now);
  while (!incoming_.empty() && incoming_.front().done_at <= now) {
    if (open_) arrived_.push_back({incoming_.front().byte, incoming_.front().line_error});
    incoming_.pop_front();
  }
}

bool SimulatedLine::cts() {
  catch_up();
  return cts_;
}

void SimulatedLine::set_dtr(bool high) {
  dtr_ = high;
  line_changes_.push_back({clock_.now(), dtr_, rts_});
}

void SimulatedLine::set_rts(bool high) {
  rts_ = high;
  line_changes_.push_back({clock_.now(), dtr_, rts_});
}

std::size_t SimulatedLine::room() {
  catch_up();
  return open_ ? fifo_bytes_ - std::min(fifo_bytes_, outgoing_.size()) : 0;
}

void SimulatedLine::write(std::uint8_t byte) {
  catch_up();
  if (stops_for_cts_) {
    // Its turn comes when the bytes before it have gone and CTS allows.
    outgoing_.push_back(InFlight{byte, false, clock_.now(), false});
    catch_up();
    return;
  }
  // Back to back behind the bytes still on their way, on the line's own time: a late look
  // makes no gap. Only a line that had nothing left starts later.
  outgoing_.push_back(
      InFlight{byte, false, outgoing_pace_.begin_byte(outgoing_pace_.start_at(clock_.now()))});
}

void SimulatedLine::write(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) write(b);
}

bool SimulatedLine::output_drained() {
  catch_up();
  return outgoing_.empty();
}

std::optional<ReceivedByte> SimulatedLine::read() {
  catch_up();
  if (arrived_.empty()) return std::nullopt;
  const ReceivedByte b = arrived_.front();
  arrived_.pop_front();
  return b;
}

bool SimulatedLine::lost() {
  catch_up();  // the far end may hang up by its own time
  return lost_;
}

Instant SimulatedLine::next_event() {
  catch_up();
  // The far end's own next change, CTS rising among them.
  Instant next = peer_.next_event();
  if (!outgoing_.empty() && outgoing_.front().started) {
    // When there is room for a refill, or the last byte has gone. Bytes behind the one on the
    // wire follow it back to back unless CTS falls, which only makes the look come early.
    const std::size_t keep = refill_keep(fifo_bytes_);
    const std::size_t due =
        outgoing_.size() > keep ? outgoing_.size() - keep - 1 : outgoing_.size() - 1;
    Instant done = outgoing_.front().done_at;
    for (std::size_t k = 1; k <= due; ++k) {
      const InFlight& b = outgoing_[k];
      done = b.started ? b.done_at : std::max(done, b.done_at) + kByteTime;
    }
    next = std::min(next, done);
  }
  if (!incoming_.empty()) next = std::min(next, incoming_.front().done_at);
  return next;
}

void SimulatedLine::transmit(std::uint8_t byte, bool line_error) {
  incoming_.push_back({byte, line_error, incoming_pace_.begin_byte(clock_.now())});
}

void SimulatedLine::transmit_from(Instant ready, std::uint8_t byte) {
  incoming_.push_back({byte, false, incoming_pace_.begin_byte(ready)});
}

}  // namespace kesta
