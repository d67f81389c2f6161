#include "sim/trace/trace_script.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "sim/trace/trace_replay.h"

namespace pl790 {

namespace {

constexpr Nanos kHundredth = 10 * kMillisecond;

// The script's text of `bytes`: as the trace writes them, a blank at the end as \x20 so that
// no editor takes it away.
std::string script_text(const std::string& bytes) {
  std::string text = trace_text(bytes);
  if (!text.empty() && text.back() == ' ') text.replace(text.size() - 1, 1, "\\x20");
  return text;
}

// "? 7 " and CR: the register request, as kesta's read sends it.
std::optional<int> register_request(const std::string& bytes) {
  if (bytes.size() < 5 || !bytes.starts_with("? ") || !bytes.ends_with(" \r")) return std::nullopt;
  const std::string digits = bytes.substr(2, bytes.size() - 4);
  if (digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return std::nullopt;
  }
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  return std::stoi(digits);
}

std::string send_command(const std::string& bytes) {
  static constexpr struct {
    char code;
    const char* name;
  } kControls[] = {{0x03, "ETX"}, {0x04, "EOT"}, {0x0E, "SO"}, {0x0F, "SI"}};
  if (bytes.size() == 1) {
    for (const auto& c : kControls) {
      if (bytes[0] == c.code) return c.name;
    }
  }
  if (bytes == "\r") return "line";
  if (bytes.ends_with('\r')) return "line " + script_text(bytes.substr(0, bytes.size() - 1));
  return "text " + script_text(bytes);
}

// When the read of a reply returned: at the RX line that ends its item, or the last one.
Nanos reply_read(const Trace& trace, std::size_t request) {
  Nanos at = trace.records[request].at;
  for (std::size_t i = request + 1; i < trace.records.size(); ++i) {
    const TraceRecord& r = trace.records[i];
    if (r.direction != TraceRecord::Direction::kRx) break;
    at = r.at;
    if (r.bytes.find_first_of("\r,") != std::string::npos) break;
  }
  return at;
}

bool answered(const Trace& trace, std::size_t record) {
  return record + 1 < trace.records.size() &&
         trace.records[record + 1].direction == TraceRecord::Direction::kRx;
}

// The bytes of each TX record, as indexes into the replay's wire.
struct Span {
  std::size_t first = 0, end = 0;
};

// When CTS rose again, if it was low at `at`: the first byte still to start then was held
// by CTS and would have started already.
Nanos cts_rose(const Replayed& wire, Nanos at) {
  const auto next = std::upper_bound(wire.bytes.begin(), wire.bytes.end(), at,
                                     [](Nanos t, const WireByte& b) { return t < b.start; });
  if (next == wire.bytes.end() || !next->held) return at;
  if (next != wire.bytes.begin() && std::prev(next)->arrived > at) return at;
  return next->start;
}

// When the send of record `k` returned: once CTS was high (a send waits for it before each
// byte), and its last byte taken once the queue had room for it. CTS is high whenever the
// queue makes room, since the wire takes nothing while it is low; and CTS that held a byte
// on the wire later, once the queue had taken it, kept the send from nothing.
Nanos send_returned(const Trace& trace, const Replayed& wire, const Span& span, std::size_t k,
                    std::size_t ahead, bool cts_used) {
  Nanos at = trace.records[k].at;
  if (cts_used) at = cts_rose(wire, at);
  if (span.end == span.first) return at;
  const std::size_t last = span.end - 1;
  if (last >= ahead) at = std::max(at, wire.bytes[last - ahead].start);
  return at;
}

// kesta takes a wait of at most an hour: a longer rest (an idle prompt) is several.
constexpr Nanos kLongestWait = 360'000;  // hundredths

void add_wait(std::string& script, Nanos rest) {
  Nanos hundredths = (rest + kHundredth / 2) / kHundredth;
  for (; hundredths > 0; hundredths -= std::min(hundredths, kLongestWait)) {
    script += "wait " + std::to_string(std::min(hundredths, kLongestWait)) + "\n";
  }
}

}  // namespace

std::string trace_script(const Trace& trace, bool cts_used, std::size_t ahead) {
  const Replayed wire = replay_trace(trace, cts_used);
  std::vector<Span> spans(trace.records.size());
  for (std::size_t i = 0; i < wire.bytes.size(); ++i) {
    // The record of the byte's TX line: the records stand in the order of their lines.
    const auto record = std::lower_bound(
        trace.records.begin(), trace.records.end(), wire.bytes[i].line,
        [](const TraceRecord& r, int line) { return r.line < line; });
    Span& s = spans[static_cast<std::size_t>(record - trace.records.begin())];
    if (s.end == s.first) s.first = i;
    s.end = i + 1;
  }
  std::string script = "# played back from the trace: " + trace.header.text + "\n" +
                       "# run with --cts " + (cts_used ? "yes" : "no") + "\n";
  Nanos rested_from = 0;  // the link opened
  for (std::size_t k = 0; k < trace.records.size(); ++k) {
    const TraceRecord& r = trace.records[k];
    if (r.direction != TraceRecord::Direction::kTx) continue;
    add_wait(script, r.at - rested_from);
    const auto reg = answered(trace, k) ? register_request(r.bytes) : std::nullopt;
    if (reg) {
      script += "read " + std::to_string(*reg) + "\n";
      rested_from = reply_read(trace, k);
    } else {
      if (!r.bytes.empty()) script += send_command(r.bytes) + "\n";
      rested_from = send_returned(trace, wire, spans[k], k, ahead, cts_used);
    }
  }
  return script;
}

}  // namespace pl790
