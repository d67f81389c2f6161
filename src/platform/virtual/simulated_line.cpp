/*
 * Models a serial line on a clock. Each byte, in either direction, is stamped with the instant its
 * time on the wire ends, and nothing moves until catch_up() compares those stamps with the clock.
 * The status reads, write(), read() and next_event() call it first, so they act on the line as it
 * stands now. Outgoing bytes pass through one slot to the peer; bytes given to transmit() wait in
 * incoming_ and then in arrived_ for read().
 */
#include "platform/virtual/simulated_line.h"

#include <algorithm>

namespace kesta {

SimulatedLine::SimulatedLine(Clock& clock, Peer& peer) : clock_(clock), peer_(peer) {
  peer_.attach(*this);
}

std::optional<std::string> SimulatedLine::open() {
  if (unavailable_) return unavailable_;
  open_ = true;
  arrived_.clear();
  set_rts(false);
  set_dtr(true);
  return std::nullopt;
}

void SimulatedLine::close() {
  if (!open_) return;
  // Runs while open_ is still true, since a finished byte met after that is dropped.
  catch_up();
  set_dtr(false);
  set_rts(false);
  open_ = false;
}

void SimulatedLine::catch_up() {
  const Instant now = clock_.now();
  peer_.advance(now);
  if (outgoing_ && outgoing_->done_at <= now) {
    const InFlight done = *outgoing_;
    // Emptied before on_byte(), so a call back into the line cannot deliver the same byte twice.
    outgoing_.reset();
    if (open_) peer_.on_byte(done.byte, done.done_at);
    peer_.advance(now);
  }
  while (!incoming_.empty() && incoming_.front().done_at <= now) {
    if (open_) arrived_.push_back({incoming_.front().byte, incoming_.front().line_error});
    incoming_.pop_front();
  }
}

bool SimulatedLine::cts() {
  catch_up();
  return cts_;
}

bool SimulatedLine::dsr() {
  catch_up();
  return dsr_;
}

bool SimulatedLine::dcd() {
  catch_up();
  return dcd_;
}

void SimulatedLine::set_dtr(bool high) {
  dtr_ = high;
  line_changes_.push_back({clock_.now(), dtr_, rts_});
}

void SimulatedLine::set_rts(bool high) {
  rts_ = high;
  line_changes_.push_back({clock_.now(), dtr_, rts_});
}

bool SimulatedLine::can_write() {
  catch_up();
  return open_ && !outgoing_;
}

void SimulatedLine::write(std::uint8_t byte) {
  catch_up();
  // Back to back when the line was busy until now; a later start when it was idle.
  const Instant start = std::max(clock_.now(), outgoing_free_at_);
  // Replaces whatever the slot holds, so can_write() must be true first.
  outgoing_ = InFlight{byte, false, start + kByteTime};
  outgoing_free_at_ = outgoing_->done_at;
}

bool SimulatedLine::output_drained() {
  catch_up();
  return !outgoing_;
}

std::optional<ReceivedByte> SimulatedLine::read() {
  catch_up();
  if (arrived_.empty()) return std::nullopt;
  const ReceivedByte b = arrived_.front();
  arrived_.pop_front();
  return b;
}

bool SimulatedLine::lost() { return lost_; }

Instant SimulatedLine::next_event() {
  catch_up();
  Instant next = peer_.next_event();
  if (outgoing_) next = std::min(next, outgoing_->done_at);
  if (!incoming_.empty()) next = std::min(next, incoming_.front().done_at);
  return next;
}

void SimulatedLine::transmit(std::uint8_t byte, bool line_error) {
  // Two bytes sent at instant t end at t + kByteTime and t + 2 * kByteTime. The queue thus stays
  // in time order, and catch_up() can stop at the first unfinished byte.
  const Instant start = std::max(clock_.now(), incoming_free_at_);
  incoming_.push_back({byte, line_error, start + kByteTime});
  incoming_free_at_ = start + kByteTime;
}

}  // namespace kesta
