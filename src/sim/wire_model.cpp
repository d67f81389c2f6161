#include "sim/wire_model.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "sim/controller_cts.h"

namespace pl790 {

namespace {

constexpr Nanos kForever = std::numeric_limits<Nanos>::max();

}  // namespace

WireModel::WireModel(Controller& controller, bool cts_used, std::vector<Nanos> at_times,
                     SnapshotFn snapshot, bool keep_replies)
    : c_(controller),
      cts_used_(cts_used),
      times_(std::move(at_times)),
      snapshot_(std::move(snapshot)),
      keep_replies_(keep_replies) {
  std::sort(times_.begin(), times_.end());
}

WireByte WireModel::send(std::uint8_t byte, Nanos sent, int line) {
  WireByte b;
  b.byte = byte;
  b.line = line;
  b.sent = sent;
  // The host looks at CTS before each byte; it rises as the controller works its buffer.
  // One that never rises again lets the byte go once the controller has done all it can.
  ControllerCts far(c_, cts_used_, kForever, [this](Nanos t) { run_until(t); });
  const Nanos free = pace_.start_at(wire::Time(sent)).count();
  const Nanos start = byte_start(pace_, sent, kForever, far);
  b.start = start >= 0 ? start : run_out(free);
  b.held = b.start != free;
  b.arrived = pace_.begin_byte(wire::Time(b.start)).count();
  run_until(b.arrived);
  const std::uint64_t lost = c_.stats().lost;
  c_.receive(b.byte, b.arrived);
  b.lost = c_.stats().lost != lost;
  return b;
}

void WireModel::run_until(Nanos t) {
  for (;;) {
    const Nanos snap = next_time_ < times_.size() ? times_[next_time_] : kForever;
    const Nanos frame = next_frame();
    const Nanos first = std::min(snap, frame);
    if (first >= t) break;
    move_to(first);
    if (first == snap) {
      if (snapshot_) snapshot_(first, c_);
      ++next_time_;
    }
    if (first == frame) {
      if (c_.revision() != looked_revision_) frames_.look(first, c_);
      looked_revision_ = c_.revision();
      frame_ = first + frames_.every;
    }
  }
  move_to(t);
}

void WireModel::move_to(Nanos t) {
  now_ = std::max(now_, t);
  c_.advance(t);
  // Replies that went back to the host, kept or not: left in the controller, they would stand
  // in next_event() for ever.
  while (auto read = c_.take_read()) {
    if (keep_replies_) replies_.push_back(std::move(*read));
  }
}

Nanos WireModel::next_frame() const {
  if (!frames_.look || frames_.every <= 0) return kForever;
  if (c_.revision() == looked_revision_ && c_.next_event() == kForever) return kForever;
  if (frame_ >= now_) return frame_;
  // After a still stretch: the first point of the grid from here on.
  return (now_ + frames_.every - 1) / frames_.every * frames_.every;
}

Nanos WireModel::run_out(Nanos from) {
  Nanos at = from;
  for (Nanos t = c_.next_event(); t != kForever; t = c_.next_event()) {
    at = std::max(at, t);
    run_until(at);
  }
  return at;
}

void WireModel::run_to_reply() {
  while (replies_.empty()) {
    const Nanos next = c_.next_event();
    if (next == kForever) return;
    const Nanos before = now_;
    run_until(std::max(next, now_));
    if (replies_.empty() && now_ == before && c_.next_event() == next) return;  // stuck
  }
}

std::optional<Controller::Read> WireModel::take_read() {
  if (replies_.empty()) return std::nullopt;
  Controller::Read read = std::move(replies_.front());
  replies_.pop_front();
  return read;
}

}  // namespace pl790
