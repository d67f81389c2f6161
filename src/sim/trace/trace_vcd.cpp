#include "sim/trace/trace_vcd.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <string>

#include "sim/wire_model.h"
#include "wire/wire_pace.h"

namespace pl790 {

namespace {

constexpr Nanos kForever = std::numeric_limits<Nanos>::max();
constexpr Nanos kByte = wire::kByteTime.count();
// The dump begins this long before the link opened: a byte sent at the opening, as the first
// one usually is, then starts on an idle line, where a decoder finds its start bit.
constexpr Nanos kLeadIn = 1'000'000;

// The wires' identifiers in the dump.
constexpr char kTx = '!', kRx = '"', kCts = '#';

struct Change {
  Nanos at = 0;
  char wire = kTx;
  bool level = true;
};

// A byte's changes on its wire, from its start: the start bit low, the data bits least
// significant first, the stop bit high, each bit a tenth of the byte time.
void put_byte(std::deque<Change>& out, char wire, Nanos start, std::uint8_t byte) {
  bool level = true;
  for (int bit = 0; bit < 10; ++bit) {
    const bool next = bit == 0 ? false : bit == 9 ? true : ((byte >> (bit - 1)) & 1) != 0;
    if (next != level) out.push_back({start + kByte * bit / 10, wire, next});
    level = next;
  }
}

// A wire's changes in time order, made a byte at a time as they are asked for.
class WireChanges {
 public:
  virtual ~WireChanges() = default;
  // The earliest change not yet taken; null once there are none.
  const Change* peek() {
    while (changes_.empty() && more()) {
    }
    return changes_.empty() ? nullptr : &changes_.front();
  }
  void pop() { changes_.pop_front(); }

 protected:
  // Adds the next byte's changes; false when there are no more bytes.
  virtual bool more() = 0;
  std::deque<Change> changes_;
};

// The sent bytes through the model, as changes on TX and CTS in time order.
class SentWire final : public WireChanges {
 public:
  SentWire(const RecordSource& records, bool cts_used)
      : records_(records), cts_used_(cts_used), model_(controller_, cts_used) {}

 private:
  bool more() override {
    while (taken_ == record_.bytes.size()) {
      auto r = records_();
      if (!r) {
        if (cts_low_) rise(controller_.next_cts_rise());
        return false;
      }
      if (r->direction != TraceRecord::Direction::kTx) continue;
      record_ = std::move(*r);
      taken_ = 0;
    }
    const auto byte = static_cast<std::uint8_t>(record_.bytes[taken_++]);
    const WireByte b = model_.send(byte, record_.at, record_.line);
    // A byte held back left the moment CTS rose again.
    if (cts_low_ && (b.held || b.start >= rise_)) rise(b.held ? b.start : rise_);
    put_byte(changes_, kTx, b.start, b.byte);
    // CTS falls as the byte that fills the controller's buffer arrives.
    if (cts_used_ && !cts_low_ && !controller_.cts()) {
      changes_.push_back({b.arrived, kCts, false});
      cts_low_ = true;
    }
    if (cts_low_) rise_ = controller_.next_cts_rise();
    return true;
  }
  void rise(Nanos at) {
    if (at != kForever) changes_.push_back({at, kCts, true});
    cts_low_ = false;
  }

  const RecordSource& records_;
  bool cts_used_;
  Controller controller_;
  WireModel model_;
  TraceRecord record_;
  std::size_t taken_ = 0;
  bool cts_low_ = false;
  Nanos rise_ = kForever;
};

// The received bytes as changes on RX in time order.
class ReceivedWire final : public WireChanges {
 public:
  explicit ReceivedWire(const RecordSource& records) : records_(records) {}

 private:
  bool more() override {
    while (taken_ == record_.bytes.size()) {
      auto r = records_();
      if (!r) return false;
      if (r->direction != TraceRecord::Direction::kRx) continue;
      record_ = std::move(*r);
      taken_ = 0;
      // The line's stamp is its first byte's arrival: that byte began one byte time before.
      free_ = std::max(free_, record_.at - kByte);
    }
    put_byte(changes_, kRx, free_, static_cast<std::uint8_t>(record_.bytes[taken_++]));
    free_ += kByte;
    return true;
  }

  const RecordSource& records_;
  TraceRecord record_;
  std::size_t taken_ = 0;
  Nanos free_ = 0;
};

class Dump {
 public:
  explicit Dump(std::FILE* out) : out_(out) {}
  void put(const std::string& text) { ok_ = ok_ && std::fputs(text.c_str(), out_) >= 0; }
  void change(const Change& c) {
    const Nanos us = (kLeadIn + c.at) / 1000;
    if (us != stamped_) {
      put("#" + std::to_string(us) + "\n");
      stamped_ = us;
    }
    put(std::string(1, c.level ? '1' : '0') + c.wire + "\n");
    last_ = std::max(last_, c.at);
  }
  Nanos last() const { return last_; }
  bool ok() const { return ok_ && std::fflush(out_) == 0 && !std::ferror(out_); }

 private:
  std::FILE* out_;
  Nanos stamped_ = 0;  // the values at time 0 are the dump's first
  Nanos last_ = 0;
  bool ok_ = true;
};

}  // namespace

bool write_trace_vcd(const RecordSource& sent, const RecordSource& received,
                     const TraceHeader& header, bool cts_used, std::FILE* out) {
  Dump dump(out);
  dump.put("$date " + header.date + " $end\n");
  dump.put("$comment from the trace: " + header.text + "; the link opened at 1000 us $end\n");
  dump.put("$timescale 1 us $end\n$scope module serial $end\n");
  dump.put("$var wire 1 ! TX $end\n$var wire 1 \" RX $end\n");
  if (cts_used) dump.put("$var wire 1 # CTS $end\n");
  dump.put("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n1!\n1\"\n");
  if (cts_used) dump.put("1#\n");
  dump.put("$end\n");
  SentWire tx(sent, cts_used);
  ReceivedWire rx(received);
  for (;;) {
    const Change* a = tx.peek();
    const Change* b = rx.peek();
    if (!a && !b) break;
    if (a && (!b || a->at <= b->at)) {
      dump.change(*a);
      tx.pop();
    } else {
      dump.change(*b);
      rx.pop();
    }
  }
  // The last stop bit shown whole, and a byte time of idle line after it.
  dump.put("#" + std::to_string((kLeadIn + dump.last() + 2 * kByte) / 1000) + "\n");
  return dump.ok();
}

}  // namespace pl790
