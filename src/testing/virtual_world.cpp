#include "testing/virtual_world.h"

#include <cstdio>

namespace kesta {

std::string show_bytes(std::string_view bytes) {
  std::string s;
  for (char ch : bytes) {
    // Where char is signed, a byte such as 0x80 would be negative and widen to ffffff80 in the hex
    // form.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case 0x03:
        s += "<ETX>";
        break;
      case 0x04:
        s += "<EOT>";
        break;
      case 0x0E:
        s += "<SO>";
        break;
      case 0x0F:
        s += "<SI>";
        break;
      case 0x0D:
        s += "<CR>";
        break;
      default:
        if (c < 32 || c > 126) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "<%02x>", c);
          s += buf;
        } else {
          s += ch;
        }
    }
  }
  return s;
}

std::string LogEntry::str() const {
  if (kind == Kind::kWait) return "wait:" + std::to_string(hundredths);
  std::string_view b = bytes;
  const char* name = "text";
  switch (form) {
    case TrafficObserver::Form::kLine:
      name = "line";
      break;
    case TrafficObserver::Form::kNumberLine:
      name = "number";
      break;
    case TrafficObserver::Form::kFieldLine:
      name = "field";
      break;
    case TrafficObserver::Form::kText:
      name = "text";
      break;
    case TrafficObserver::Form::kByte:
      name = "byte";
      break;
  }
  // A line's terminator is implied by its form.
  const bool line = form == TrafficObserver::Form::kLine ||
                    form == TrafficObserver::Form::kNumberLine ||
                    form == TrafficObserver::Form::kFieldLine;
  // One carriage return goes at most, so a line holding "A\r\r" still shows as "line:A<CR>".
  if (line && !b.empty() && b.back() == '\r') b.remove_suffix(1);
  return std::string(name) + ":" + show_bytes(b);
}

void TrafficLog::on_send(Instant at, Form form, std::string_view bytes) {
  entries_.push_back({LogEntry::Kind::kSend, at, form, std::string(bytes), 0, at});
}

void TrafficLog::on_wait(Instant start, int hundredths, Instant end) {
  entries_.push_back(
      {LogEntry::Kind::kWait, start, TrafficObserver::Form::kLine, {}, hundredths, end});
}

std::vector<std::string> TrafficLog::script() const { return script_from(0); }

std::vector<std::string> TrafficLog::script_from(std::size_t from) const {
  std::vector<std::string> s;
  for (std::size_t i = from; i < entries_.size(); ++i) s.push_back(entries_[i].str());
  return s;
}

Pacing pacing_of(const TrafficLog& log) {
  Pacing p;
  Instant expected{0};
  for (const LogEntry& e : log.entries()) {
    // The gap since the previous entry ended: a wait over at 2060 ms and a send at 2100 ms add 40
    // ms. The first entry is measured from instant zero, and time after the last one is not
    // counted.
    p.outside_waits += e.at - expected;
    expected = e.at;
    if (e.kind == LogEntry::Kind::kWait) {
      // A hundredth is 10 ms, so 206 must last 2060 ms; one inexact wait keeps the flag false.
      p.waits_exact = p.waits_exact && e.end - e.at == std::chrono::milliseconds(10 * e.hundredths);
      p.waited_hundredths += e.hundredths;
      expected = e.end;
    }
  }
  return p;
}

void ScreenAtWaits::on_wait(Instant, int, Instant) {
  ++waits;
  for (const auto& row : console_.screen().cells()) {
    for (const Cell& c : row) {
      if (c.ch != ' ') {
        ++waits_with_text;
        // Leaves both loops, so a wait counts once however much text is shown.
        return;
      }
    }
  }
}

VirtualWorld::VirtualWorld(TimeOfDay start, std::size_t line_fifo)
    : clock(start), line{clock, wire, line_fifo} {
  link.add_observer(&log);
  waits.add_observer(&log);
}

std::optional<ProgramEnd> VirtualWorld::run(const std::function<void()>& body) {
  try {
    // A ProgramEnd thrown in the body becomes the result; other exceptions pass on to the caller.
    body();
  } catch (const ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

void VirtualWorld::open(bool cts_used) {
  link.open_link(cts_used);
}

std::string VirtualWorld::trimmed_row(int r) const {
  std::string s = row(r);
  // On an all-blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace kesta
