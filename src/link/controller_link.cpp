#include "link/controller_link.h"

#include <algorithm>

#include "text/number_forms.h"

namespace kesta {

namespace {
// Thrown by a byte read whose time is up, when the read's caller goes on without it.
struct ReplyLate {};

// After the queue has drained, long enough for a UART's FIFO and shift register to empty.
constexpr Duration kLastByteTime = std::chrono::milliseconds(20);
// A real port says nothing when CTS changes, so while the link waits on CTS it looks again
// this often: about two byte times.
constexpr Duration kCtsLook = std::chrono::milliseconds(2);

// The CTS time-out as the PC counts it: whole ticks, so 5000 ms is 91 ticks.
Duration timeout_in_ticks(std::uint16_t timeout_ms) {
  const auto tick_ms = ControllerLink::kTick.count() / 1'000'000;
  return ((timeout_ms + tick_ms - 1) / tick_ms) * ControllerLink::kTick;
}
}  // namespace

ControllerLink::ControllerLink(StepContext& steps, SerialDevice& device)
    : steps_(steps), runtime_(steps.runtime()), device_(device) {}

ControllerLink::~ControllerLink() {
  // Every way out closes the link properly first; this only makes sure the port is let go.
  if (state_ == State::kOpen) {
    serviced_.reset();
    kept_open_.reset();
    device_.close();
  }
}

void ControllerLink::open_link(bool cts_used) {
  steps_.step_boundary();
  open_string_ = cts_used ? kOpenStringCts : kOpenStringNoCts;
  cts_timeout_ms_ = cts_used ? 5000 : 0;
  if (auto reason = device_.open(OpenWait{runtime_, [this] { steps_.check_break(); }})) {
    steps_.fatal_error("Device unavailable", *reason);
  }
  device_.keep_to_cts(cts_used);
  transmit_.clear();
  receive_.clear();
  line_error_ = receive_overflow_ = device_lost_ = releasing_ = false;
  // Whatever came before the open was flushed with it; the first look is at the first wake.
  input_seen_ = end_seen_ = false;
  transmitter_busy_ = false;
  hold_ = cts_timeout_ms_ != 0 && !device_.cts();
  state_ = State::kOpen;
  opened_at_ = runtime_.now();
  serviced_ = runtime_.add_service(*this);
  kept_open_ = steps_.keep_open(*this);
  for (TrafficObserver* o : observers_) o->on_open(opened_at_, open_string_);
}

void ControllerLink::wait_fd_ready(bool ended) {
  input_seen_ = true;
  end_seen_ = end_seen_ || ended;
}

void ControllerLink::service(Instant now) {
  if (state_ != State::kOpen) return;
  const bool no_descriptor = device_.input_fd() < 0;
  if (input_seen_ || no_descriptor) {
    input_seen_ = false;
    read_input(now);
  }
  // A hang-up shows in the wait's result; a device without a descriptor says so itself, and
  // so does one whose read has just found the end (a network far end that closed): its
  // descriptor is gone, and nothing would wake the wait again.
  if ((end_seen_ || no_descriptor || device_.input_fd() < 0) && device_.lost()) {
    device_lost_ = true;
  }
  end_seen_ = false;
  // While nothing waits to go, CTS can change as it likes: nothing looks at hold then.
  if (cts_timeout_ms_ != 0 && (!transmit_.empty() || awaiting_cts_)) hold_ = !device_.cts();
  write_queued();
  transmitter_busy_ = !transmit_.empty() || !device_.output_drained();
}

void ControllerLink::after_round() {
  if (state_ == State::kOpen && !releasing_) check_device();
}

void ControllerLink::read_input(Instant now) {
  // At most one queue's worth per round, so that a far end that never pauses cannot keep
  // the wait from looking at its deadline and the keys: what it sends beyond that overflows.
  // What is left is read in the next round, which comes at once.
  for (std::size_t n = 0; n < kQueueSize; ++n) {
    const auto rb = device_.read();
    if (!rb) break;
    if (n + 1 == kQueueSize) input_seen_ = true;
    for (TrafficObserver* o : observers_) o->on_receive(now, rb->byte);
    // The error counts even when the byte itself has no room.
    std::uint8_t b = rb->byte;
    if (rb->line_error) {
      line_error_ = true;
      b |= 0x80;
    }
    if (receive_.full()) {
      receive_overflow_ = true;
      continue;
    }
    receive_.push(b);
  }
}

void ControllerLink::write_queued() {
  if (hold_ || transmit_.empty()) return;
  // One question to the line for all that it can take now, and one write: a refill. Asked
  // again at once, a line whose oldest byte has just left would take that one byte alone, a
  // write of its own for it; it goes with the next refill, long before the line falls idle.
  const std::size_t n = std::min(device_.room(), transmit_.size());
  if (n == 0) return;
  std::uint8_t batch[kQueueSize];
  for (std::size_t i = 0; i < n; ++i) batch[i] = transmit_.pop();
  device_.write(std::span<const std::uint8_t>(batch, n));
}

Instant ControllerLink::next_deadline() {
  if (state_ != State::kOpen) return kNever;
  // Input left over from a round that read a queue's worth is read at once: the device may
  // hold it where the wait cannot see it. (A device without a descriptor is read every round.)
  if (input_seen_ && device_.input_fd() >= 0) return runtime_.now();
  const Instant event = device_.next_event();
  if (hold_ && (awaiting_cts_ || !transmit_.empty()) && !device_.tells_cts_changes()) {
    return std::min(event, runtime_.now() + kCtsLook);
  }
  return event;
}

bool ControllerLink::await_cts(Instant deadline) {
  // Cleared however the wait ends: a break ends it by an exception.
  struct Awaiting {
    bool& flag;
    explicit Awaiting(bool& f) : flag(f) { flag = true; }
    ~Awaiting() { flag = false; }
  } awaiting(awaiting_cts_);
  const Instant start = runtime_.now();
  runtime_.wait_until(deadline, [this] {
    steps_.check_break();
    return device_.cts() || device_lost_;
  });
  longest_cts_wait_ = std::max(longest_cts_wait_, runtime_.now() - start);
  return device_.cts();
}

void ControllerLink::check_device() {
  if (!device_lost_) return;
  // The screen says what the program said; standard error says what went away.
  std::string reason = device_.lost_reason();
  steps_.fatal_error("Device I/O error", reason.empty() ? "the serial device went away" : reason);
}

bool ControllerLink::wait_for_cts() {
  if (cts_timeout_ms_ == 0 || device_.cts()) return true;
  const bool high = await_cts(runtime_.now() + timeout_in_ticks(cts_timeout_ms_));
  check_device();
  return high;
}

void ControllerLink::send_one_byte(std::uint8_t b) {
  steps_.check_break();
  check_device();
  if (!wait_for_cts()) steps_.fatal_error("Device timeout");
  while (transmit_.full()) {
    runtime_.wait_until(kNever, [this] {
      steps_.check_break();
      return !transmit_.full() || device_lost_ || (cts_timeout_ms_ != 0 && !device_.cts());
    });
    check_device();
    if (!wait_for_cts()) steps_.fatal_error("Device timeout");
  }
  // The line takes it in the next round of the wait, with whatever else is sent before: one
  // write for all of them, and no time passes on the program's clock meanwhile.
  transmit_.push(b);
  transmitter_busy_ = true;
}

void ControllerLink::send(TrafficObserver::Form form, std::string_view bytes) {
  steps_.step_boundary();
  // A break or a lost device that ends the send before its first byte is queued ends it
  // before the trace and the counts hear of it: they record what was sent, only.
  steps_.check_break();
  check_device();
  const Instant now = runtime_.now();
  for (TrafficObserver* o : observers_) o->on_send(now, form, bytes);
  for (char c : bytes) send_one_byte(static_cast<std::uint8_t>(c));
}

void ControllerLink::send_line(std::string_view text) {
  send(TrafficObserver::Form::kLine, std::string(text) + '\r');
}

void ControllerLink::send_text(std::string_view text) { send(TrafficObserver::Form::kText, text); }

void ControllerLink::send_byte(std::uint8_t code) {
  const char c = static_cast<char>(code);
  send(TrafficObserver::Form::kByte, std::string_view(&c, 1));
}

void ControllerLink::send_number_line(std::string_view prefix, float n) {
  send(TrafficObserver::Form::kNumberLine, std::string(prefix) + number_item(n) + '\r');
}

void ControllerLink::send_field_line(std::string_view text, std::size_t width) {
  send(TrafficObserver::Form::kFieldLine, field_text(text, width) + '\r');
}

std::uint8_t ControllerLink::read_one_byte() {
  for (;;) {
    if (line_error_ || receive_overflow_) {
      const bool io_error = line_error_;
      line_error_ = receive_overflow_ = false;
      steps_.fatal_error(io_error ? "Device I/O error" : "Communication-buffer overflow");
    }
    check_device();
    if (!receive_.empty()) return receive_.pop();
    if (runtime_.now() >= reply_deadline_) {
      if (!reply_late_ends_) throw ReplyLate{};
      steps_.fatal_error(no_reply_);
    }
    runtime_.wait_until(reply_deadline_, [this] {
      steps_.check_break();
      return !receive_.empty() || line_error_ || receive_overflow_ || device_lost_;
    });
  }
}

std::string ControllerLink::read_item() {
  steps_.step_boundary();
  // A serial line never ends, so only an item past the reader's limit comes back empty: the
  // far end has sent more than any reply can be, as if the queue had overflowed.
  std::optional<std::string> item = items_.read_item();
  if (!item) steps_.fatal_error("Communication-buffer overflow");
  return *item;
}

std::string ControllerLink::read_item_within(Duration time, std::string_view no_reply) {
  reply_deadline_ = runtime_.now() + time;
  no_reply_ = no_reply;
  struct Reset {
    ControllerLink& link;
    ~Reset() { link.reply_deadline_ = kNever; }
  } reset{*this};
  return read_item();
}

std::optional<std::string> ControllerLink::try_read_item_within(Duration time) {
  reply_deadline_ = runtime_.now() + time;
  reply_late_ends_ = false;
  struct Reset {
    ControllerLink& link;
    ~Reset() {
      link.reply_deadline_ = kNever;
      link.reply_late_ends_ = true;
    }
  } reset{*this};
  try {
    return read_item();
  } catch (const ReplyLate&) {
    return std::nullopt;
  }
}

void ControllerLink::drain_transmitter() {
  for (;;) {
    if (device_lost_) return;
    if (transmit_.empty() && device_.output_drained()) return;
    // CTS matters only while bytes are still queued: those already on the line leave anyway.
    const auto held = [this] {
      return cts_timeout_ms_ != 0 && !transmit_.empty() && !device_.cts();
    };
    if (held()) {
      // Give up silently after the time-out; what is queued is dropped.
      if (!await_cts(runtime_.now() + timeout_in_ticks(cts_timeout_ms_))) return;
    }
    runtime_.wait_until(kNever, [&] {
      steps_.check_break();
      return (transmit_.empty() && device_.output_drained()) || device_lost_ || held();
    });
  }
}

void ControllerLink::close_link() {
  steps_.step_boundary();
  release();
}

void ControllerLink::release() {
  if (state_ != State::kOpen) return;
  releasing_ = true;
  // Still listed while it drains: a break in the drain closes it through the list.
  drain_transmitter();
  kept_open_.reset();
  runtime_.wait_until(runtime_.now() + kLastByteTime, [] { return false; });
  transmit_.clear();
  receive_.clear();
  serviced_.reset();
  device_.close();
  state_ = State::kClosedAgain;
  transmitter_busy_ = false;
}

}  // namespace kesta
