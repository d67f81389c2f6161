#include "sim/trace/trace_script.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "sim/trace/trace_replay.h"
#include "wire/wire_pace.h"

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
  if (digits.size() > 3 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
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

// The register that record `k` asked for, where the trace shows it answered: a read.
std::optional<int> read_of(const Trace& trace, std::size_t k) {
  const bool answered =
      k + 1 < trace.records.size() && trace.records[k + 1].direction == TraceRecord::Direction::kRx;
  return answered ? register_request(trace.records[k].bytes) : std::nullopt;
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

// When each byte was taken into the sender's queue, each send called at its record's time and
// waiting for CTS there. A byte is taken once the one a queue's length ahead of it has gone on
// to the line. The line takes bytes from the queue once it holds no more than a refill's keep,
// and only while CTS is high, as many as it then has room for; a byte that comes too late for
// a refill waits for the next. CTS that held a byte on the wire later, once the queue had taken
// it, kept the send from nothing.
std::vector<Nanos> queued_times(const Trace& trace, const Replayed& wire,
                                const std::vector<Span>& spans, Sender sender, bool cts_used) {
  const std::vector<WireByte>& b = wire.bytes;
  const std::size_t queue = std::max<std::size_t>(1, sender.queue);
  const std::size_t line = std::max<std::size_t>(1, sender.line);
  const std::size_t keep = wire::refill_keep(line);
  std::vector<Nanos> queued(b.size()), on_line(b.size());
  Nanos refill = -1;     // the last refill
  std::size_t room = 0;  // what it takes still
  bool emptied = false;  // it came once the line was down to its keep, not after a send
  Nanos pushed = -1;     // when the byte before was taken
  for (std::size_t k = 0; k < trace.records.size(); ++k) {
    Nanos at = trace.records[k].at;
    if (cts_used) at = cts_rose(wire, at);
    for (std::size_t n = spans[k].first; n < spans[k].end; ++n) {
      if (n >= queue) at = std::max(at, on_line[n - queue]);
      queued[n] = at;
      // A refill once the line was down to its keep takes what the queue held then. One that
      // came after a send takes what followed with no wait between (bytes taken closer
      // together than a byte time): the link hands them on in the round of the wait after.
      const bool joins = room > 0 && (emptied ? at <= refill : at - pushed <= kByteTime);
      if (!joins) {
        // The bytes before this one that the line still holds at `t`.
        const auto holds = [&](Nanos t) {
          const auto gone =
              std::upper_bound(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), t,
                               [](Nanos x, const WireByte& w) { return x < w.arrived; });
          return n - static_cast<std::size_t>(gone - b.begin());
        };
        Nanos t = std::max(at, refill);
        emptied = holds(t) > keep;
        if (emptied) t = b[n - keep].start;
        if (cts_used) t = cts_rose(wire, t);
        refill = t;
        room = line - holds(t);
      }
      on_line[n] = refill;
      --room;
      pushed = at;
    }
  }
  return queued;
}

// kesta takes a wait of at most an hour: a longer rest (an idle prompt) is several.
constexpr Nanos kLongestWait = 360'000;  // hundredths

void add_wait(std::string& script, Nanos rest) {
  Nanos hundredths = (rest + kHundredth / 2) / kHundredth;
  for (; hundredths > 0; hundredths -= std::min(hundredths, kLongestWait)) {
    script += "wait " + std::to_string(std::min(hundredths, kLongestWait)) + "\n";
  }
}

// How far a reckoned return may pass the next call before the reckoning is shown wrong: the
// stamps' own unit (a trace in milliseconds) and a byte of the sender's queue.
constexpr Nanos kSlack = kMillisecond + kByteTime;

// When each command of the trace returned, by `sender` in front of `wire`: for each TX record
// (others hold 0).
std::vector<Nanos> returns(const Trace& trace, const Replayed& wire, const std::vector<Span>& spans,
                           Sender sender, bool cts_used) {
  const std::vector<Nanos> queued = queued_times(trace, wire, spans, sender, cts_used);
  std::vector<Nanos> at(trace.records.size(), 0);
  for (std::size_t k = 0; k < trace.records.size(); ++k) {
    if (trace.records[k].direction != TraceRecord::Direction::kTx) continue;
    if (read_of(trace, k)) {
      at[k] = reply_read(trace, k);
    } else if (spans[k].end != spans[k].first) {
      at[k] = queued[spans[k].end - 1];
    } else {
      at[k] = cts_used ? cts_rose(wire, trace.records[k].at) : trace.records[k].at;
    }
  }
  return at;
}

// The model's CTS is the run's only as far as the run's own times allow it. A command is
// called only once the one before has returned, so a send the model has returning after the
// next call shows that the run's wire was not held as the model's was (a pty, which has no CTS
// to stop for, holds the backlog itself; a controller quicker than the model). From the last
// send that found the model's wire free and CTS high, its wire has been behind the run's, so
// every return it reckoned since may be late and every rest short: there the wire alone, as
// the run had it, says when each send returned.
std::vector<Nanos> returns_as_the_run_allows(const Trace& trace, const Replayed& held,
                                             const std::vector<Nanos>& held_returns,
                                             const std::vector<Nanos>& paced_returns,
                                             const std::vector<Span>& spans) {
  std::vector<Nanos> at = held_returns;
  std::size_t from = 0;  // the record the stretch under way began with
  bool shown_wrong = false;
  std::optional<std::size_t> before;  // the TX record before
  const auto end_stretch = [&](std::size_t end) {
    for (std::size_t i = from; shown_wrong && i < end; ++i) at[i] = paced_returns[i];
  };
  for (std::size_t k = 0; k < trace.records.size(); ++k) {
    const TraceRecord& r = trace.records[k];
    if (r.direction != TraceRecord::Direction::kTx) continue;
    if (before && held_returns[*before] > r.at + kSlack) shown_wrong = true;
    const Span& s = spans[k];
    if (s.end != s.first && held.bytes[s.first].start == held.bytes[s.first].sent) {
      end_stretch(k);
      from = k;
      shown_wrong = false;
    }
    before = k;
  }
  end_stretch(trace.records.size());
  return at;
}

}  // namespace

std::string trace_script(const Trace& trace, bool cts_used, Sender sender) {
  const Replayed wire = replay_trace(trace, cts_used);
  std::vector<Span> spans(trace.records.size());
  for (std::size_t i = 0; i < wire.bytes.size(); ++i) {
    // The record of the byte's TX line: the records stand in the order of their lines.
    const auto record =
        std::lower_bound(trace.records.begin(), trace.records.end(), wire.bytes[i].line,
                         [](const TraceRecord& r, int line) { return r.line < line; });
    Span& s = spans[static_cast<std::size_t>(record - trace.records.begin())];
    if (s.end == s.first) s.first = i;
    s.end = i + 1;
  }
  const std::vector<Nanos> held = returns(trace, wire, spans, sender, cts_used);
  std::vector<Nanos> returned = held;
  std::optional<Replayed> paced;
  if (cts_used) {
    paced.emplace(replay_trace(trace, false));
    returned = returns_as_the_run_allows(trace, wire, held,
                                         returns(trace, *paced, spans, sender, false), spans);
  }
  std::string script = "# played back from the trace: " + trace.header.text + "\n" +
                       "# run with --cts " + (cts_used ? "yes" : "no") + "\n";
  Nanos rested_from = 0;            // the link opened
  std::optional<std::size_t> last;  // the last TX record
  for (std::size_t k = 0; k < trace.records.size(); ++k) {
    const TraceRecord& r = trace.records[k];
    if (r.direction != TraceRecord::Direction::kTx) continue;
    add_wait(script, r.at - rested_from);
    if (const auto reg = read_of(trace, k)) {
      script += "read " + std::to_string(*reg) + "\n";
    } else if (!r.bytes.empty()) {
      script += send_command(r.bytes) + "\n";
    }
    rested_from = returned[k];
    last = k;
  }
  // The rest after the last send, to the closing line: the run's last pause. The close after
  // it first let the wire take what was left, as the playback's close will, so the rest is
  // counted from when the wire (the one its return was reckoned by) fell idle.
  if (last && !trace.records.empty() &&
      trace.records.back().direction == TraceRecord::Direction::kEnd) {
    const Replayed& by = paced && returned[*last] != held[*last] ? *paced : wire;
    Nanos idle = rested_from;
    if (!by.bytes.empty()) idle = std::max(idle, by.bytes.back().arrived);
    add_wait(script, trace.records.back().at - idle);
  }
  return script;
}

}  // namespace pl790
