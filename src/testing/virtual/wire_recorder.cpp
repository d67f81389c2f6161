#include "testing/virtual/wire_recorder.h"

#include <algorithm>

namespace kesta {

void WireRecorder::attach(LineEnd& line) {
  line_ = &line;
  if (next_ != nullptr) next_->attach(line);
}

void WireRecorder::forward_to(Peer* next) {
  next_ = next;
  // attach() and forward_to() may come in either order; the later one hands over the line.
  if (next_ != nullptr && line_ != nullptr) next_->attach(*line_);
}

void WireRecorder::reply_to_requests(std::vector<std::string> replies) {
  for (auto& r : replies) replies_.push_back(std::move(r));
}

void WireRecorder::transmit_at(Instant at, std::string bytes, bool line_error) {
  scheduled_.push_back({at, Scheduled::Kind::kBytes, std::move(bytes), line_error, false});
}

void WireRecorder::set_cts_at(Instant at, bool high) {
  scheduled_.push_back({at, Scheduled::Kind::kCts, {}, false, high});
}

void WireRecorder::hang_up_at(Instant at) {
  scheduled_.push_back({at, Scheduled::Kind::kHangUp, {}, false, false});
}

std::string WireRecorder::text() const {
  std::string s;
  for (const WireByte& b : bytes_) s += static_cast<char>(b.byte);
  return s;
}

void WireRecorder::on_byte(std::uint8_t byte, Instant at) {
  bytes_.push_back({at, byte});
  if (next_ != nullptr) next_->on_byte(byte, at);
  if (byte == '\r') {
    // Lines that don't start with '?' use up no reply. The empty check must come before front().
    if (!current_line_.empty() && current_line_.front() == '?' && !replies_.empty()) {
      for (char c : replies_.front()) line_->transmit(static_cast<std::uint8_t>(c));
      replies_.pop_front();
    }
    current_line_.clear();
  } else {
    current_line_ += static_cast<char>(byte);
  }
}

void WireRecorder::advance(Instant now) {
  if (next_ != nullptr) next_->advance(now);
  // In the order scheduled, so that a test's CTS fall and rise at one instant keep their order.
  for (auto it = scheduled_.begin(); it != scheduled_.end();) {
    if (it->at > now) {
      ++it;
      continue;
    }
    switch (it->kind) {
      case Scheduled::Kind::kCts:
        line_->set_cts(it->cts_high);
        break;
      case Scheduled::Kind::kHangUp:
        line_->hang_up();
        break;
      case Scheduled::Kind::kBytes:
        for (char c : it->bytes) line_->transmit(static_cast<std::uint8_t>(c), it->line_error);
        break;
    }
    it = scheduled_.erase(it);
  }
}

Instant WireRecorder::next_event() {
  Instant next = next_ != nullptr ? next_->next_event() : kNever;
  for (const Scheduled& s : scheduled_) next = std::min(next, s.at);
  return next;
}

}  // namespace kesta
