#include "sim/trace_decode.h"

#include <cstdio>
#include <optional>

#include "sim/command_words.h"
#include "sim/stepped_controller.h"
#include "sim/trace_replay.h"

namespace pl790 {

namespace {

constexpr std::size_t kTextShown = 24;  // characters of a text run quoted in its words
// A run of text can be thousands of bytes long (the scroll and wrap test): the listing shows
// its start, and the trace holds the rest.
constexpr std::size_t kBytesShown = 96;

// The trace's received bytes cut into replies at each carriage return.
struct Reply {
  Nanos at;
  std::string bytes;
};

std::vector<Reply> replies_of(const Trace& trace) {
  std::vector<Reply> replies;
  bool open = false;
  for (const TraceRecord& r : trace.records) {
    if (r.direction != TraceRecord::Direction::kRx) continue;
    for (char c : r.bytes) {
      if (!open) replies.push_back({r.at, {}});
      replies.back().bytes += c;
      open = c != '\r';
    }
  }
  return replies;
}

std::string without_cr(std::string s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

class Decoder {
 public:
  explicit Decoder(const Trace& trace) : replies_(replies_of(trace)) {}

  void byte(const WireByte& b, const WireByte* previous, const WireByte* next) {
    if (previous && b.start - previous->arrived > kByteTime) {
      if (unit_ && unit_->kind == DecodedEntry::Kind::kText) close();
      if (unit_) {
        inner_idle_ += b.start - previous->arrived;
      } else {
        DecodedEntry idle;
        idle.kind = DecodedEntry::Kind::kIdle;
        idle.at = previous->arrived;
        idle.idle = b.start - previous->arrived;
        idle.held = b.held;
        entries_.push_back(idle);
      }
    }
    if (b.lost) {
      if (!unit_)
        open(judge_.controller().command_mode() ? DecodedEntry::Kind::kCommand
                                                : DecodedEntry::Kind::kText,
             b);
      unit_->bytes += static_cast<char>(b.byte);
      ++unit_->lost;
      return;
    }
    if (const char* name = control_name(b.byte)) {
      control(b, name, next);
      return;
    }
    if (judge_.controller().command_mode()) {
      if (unit_ && unit_->kind != DecodedEntry::Kind::kCommand) close();
      if (!unit_) open(DecodedEntry::Kind::kCommand, b);
      unit_->bytes += static_cast<char>(b.byte);
      if (b.byte == kCr) {
        end_command_line();
        return;
      }
      received_ += static_cast<char>(b.byte);
      judge_.feed(b.byte);
      return;
    }
    if (unit_ && unit_->kind != DecodedEntry::Kind::kText) close();
    if (!unit_) open(DecodedEntry::Kind::kText, b);
    unit_->bytes += static_cast<char>(b.byte);
    received_ += static_cast<char>(b.byte);
    judge_.feed(b.byte);
    if (b.byte == kCr) close();
  }

  // A CR that follows ETX at once belongs to it: the demonstration sends ETX as a line.
  bool swallows_next_cr() const { return swallow_cr_; }
  void swallow_cr() {
    swallow_cr_ = false;
    entries_.back().bytes += '\r';
    judge_.feed(kCr);
  }

  std::vector<DecodedEntry> finish() {
    if (unit_) {
      if (unit_->kind == DecodedEntry::Kind::kCommand) unit_->words = "unfinished line";
      close();
    }
    return std::move(entries_);
  }

 private:
  void open(DecodedEntry::Kind kind, const WireByte& b) {
    unit_ = DecodedEntry{};
    unit_->kind = kind;
    unit_->at = b.sent;
    unit_->command_mode = judge_.controller().command_mode();
    malformed_before_ = judge_.controller().stats().malformed;
    received_.clear();
    inner_idle_ = 0;
    large_ = judge_.controller().large_text();
    special_ = judge_.controller().special_font();
  }

  void control(const WireByte& b, const char* name, const WireByte* next) {
    if (unit_ && unit_->kind == DecodedEntry::Kind::kText) close();
    const bool cuts_line = unit_.has_value();  // a command line without its CR
    DecodedEntry e;
    e.kind = DecodedEntry::Kind::kControl;
    e.at = b.sent;
    e.command_mode = judge_.controller().command_mode();
    e.bytes = static_cast<char>(b.byte);
    judge_.feed(b.byte);
    if (cuts_line) {
      unit_->words = std::string("line cut off by ") + name;
      close();
    }
    const char* what = b.byte == kEtx   ? "command mode"
                       : b.byte == kEot ? "text mode"
                       : b.byte == kSo  ? "special font on"
                                        : "special font off";
    e.words = std::string(name) + ": " + what;
    entries_.push_back(e);
    swallow_cr_ = b.byte == kEtx && next && next->byte == kCr && !next->lost &&
                  next->start - b.arrived <= kByteTime;
  }

  void end_command_line() {
    const Controller& before = judge_.controller();
    if (received_.empty() && unit_->lost == 0) {
      unit_->words = "empty line";
    } else if (auto c = parse_command(received_)) {
      unit_->words = command_words(*c, before);
      is_read_ = c->letter == '?';
    } else {
      unit_->words = "not a command line";
    }
    judge_.feed(kCr);
    close();
  }

  void close() {
    DecodedEntry& e = *unit_;
    e.refused = judge_.controller().stats().malformed > malformed_before_;
    if (e.kind == DecodedEntry::Kind::kText) text_words(e);
    if (is_read_ && !e.refused) reply_words(e);
    is_read_ = false;
    if (e.lost > 0) e.words += " (" + std::to_string(e.lost) + " lost)";
    if (inner_idle_ > 0) e.words += " (the wire idle " + trace_seconds(inner_idle_) + " s inside)";
    if (e.refused) e.words = "refused: " + e.words;
    entries_.push_back(std::move(e));
    unit_.reset();
  }

  void text_words(DecodedEntry& e) const {
    const std::string text = without_cr(received_);
    const bool new_line = !received_.empty() && received_.back() == '\r';
    if (text.empty()) {
      e.words = new_line ? "new line" : "text";
      return;
    }
    e.words = large_ ? "large text" : special_ ? "special-font text" : "text";
    if (received_.size() > kBytesShown)
      e.words += " (" + std::to_string(received_.size()) + " bytes)";
    e.words += ": ";
    if (text.size() > kTextShown) {
      std::string start = text.substr(0, kTextShown);
      while (!start.empty() && start.back() == ' ') start.pop_back();
      e.words += start.empty() ? "..." : trace_text(start) + " ...";
    } else {
      e.words += trace_text(text);
    }
    if (new_line) e.words += ", new line";
  }

  void reply_words(DecodedEntry& e) {
    const std::string model = without_cr(judge_.take_replies());
    while (next_reply_ < replies_.size() && replies_[next_reply_].at < e.at) ++next_reply_;
    if (next_reply_ == replies_.size()) {
      e.words += ", no reply in the trace (the model replies " + model + ")";
      return;
    }
    const std::string got = trace_text(without_cr(replies_[next_reply_++].bytes));
    e.words += ", reply " + got;
    if (got != model) e.words += " (the model replies " + model + ")";
  }

  SteppedController judge_;
  std::vector<Reply> replies_;
  std::size_t next_reply_ = 0;
  std::vector<DecodedEntry> entries_;
  std::optional<DecodedEntry> unit_;
  std::uint64_t malformed_before_ = 0;
  std::string received_;  // the unit's bytes that reached the controller
  Nanos inner_idle_ = 0;
  bool large_ = false, special_ = false;
  bool is_read_ = false;
  bool swallow_cr_ = false;
};

std::string padded(std::string s, std::size_t width) {
  // A longer string is left whole and pushes what follows it to the right.
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string counts(const Stats& s) {
  // Four numbers of up to 20 digits, 39 characters of wording and the terminator come to 120
  // bytes.
  char buf[160];
  std::snprintf(
      buf, sizeof buf, "received %llu, lost %llu, malformed %llu, commands %llu",
      static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.lost),
      static_cast<unsigned long long>(s.malformed), static_cast<unsigned long long>(s.commands));
  return buf;
}

}  // namespace

Decoded decode_trace(const Trace& trace, bool cts_used) {
  const Replayed replayed = replay_trace(trace, cts_used);
  Decoder decoder(trace);
  const std::vector<WireByte>& bytes = replayed.bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (decoder.swallows_next_cr()) {
      decoder.swallow_cr();
      continue;
    }
    decoder.byte(bytes[i], i > 0 ? &bytes[i - 1] : nullptr,
                 i + 1 < bytes.size() ? &bytes[i + 1] : nullptr);
  }
  return Decoded{decoder.finish(), replayed.controller.stats()};
}

std::string format_decoded(const Trace& trace, bool cts_used, const Decoded& decoded) {
  std::string out = "trace: " + trace.header.text + "\n";
  out += std::string("replayed ") + (cts_used ? "with CTS used" : "without CTS") +
         (cts_used == trace.header.cts_used ? " (as the header says)" : " (against the header)") +
         "; '!' marks what the model refuses\n";
  out += "       time  mode  " + padded("bytes", 28) + "  in the model\n";
  for (const DecodedEntry& e : decoded.entries) {
    char time[32];
    std::snprintf(time, sizeof time, "%10s", trace_seconds(e.at).c_str());
    if (e.kind == DecodedEntry::Kind::kIdle) {
      out += std::string(19, ' ') + "idle " + trace_seconds(e.idle) + " s from " +
             trace_seconds(e.at) + (e.held ? ", CTS low" : "") + "\n";
      continue;
    }
    out += e.refused ? "!" : " ";
    out += time;
    out += e.command_mode ? "  cmd   " : "  text  ";
    std::string bytes = trace_text(e.bytes.substr(0, kBytesShown));
    if (e.bytes.size() > kBytesShown) bytes += "...";
    out += padded(bytes, 28) + "  " + e.words + "\n";
  }
  out += counts(decoded.stats) + "\n";
  return out;
}

}  // namespace pl790
