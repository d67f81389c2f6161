#include "sim/trace/trace_decode.h"

#include <cstdio>
#include <optional>

#include "sim/command_words.h"
#include "sim/stepped_controller.h"
#include "sim/trace/trace_replay.h"

namespace pl790 {

namespace {

constexpr std::size_t kTextShown = 24;  // characters of a text run quoted in its words
// A run of text can be thousands of bytes long (the scroll and wrap test): the listing shows
// its start, and the trace holds the rest.
constexpr std::size_t kBytesShown = 96;

// What is kept of a reply, a command line or a text run: far more than the listing quotes or
// a command takes, however long the run.
constexpr std::size_t kBytesKept = 4096;

// The trace's received bytes cut into replies at each carriage return, read as they are asked
// for.
class Replies {
 public:
  explicit Replies(const RecordSource& received) : received_(received) {}

  // The first reply that began at or after `at`, and those before it dropped; nullopt once the
  // trace holds no more.
  std::optional<std::string> take_from(Nanos at) {
    for (;;) {
      auto reply = next();
      if (!reply || reply->first >= at) return reply ? std::optional(reply->second) : std::nullopt;
    }
  }

 private:
  std::optional<std::pair<Nanos, std::string>> next() {
    std::optional<std::pair<Nanos, std::string>> reply;
    for (;;) {
      if (taken_ == record_.bytes.size()) {
        if (!next_received()) return reply;
        continue;
      }
      const char c = record_.bytes[taken_++];
      if (!reply) reply.emplace(record_.at, std::string());
      if (reply->second.size() < kBytesKept) reply->second += c;
      if (c == '\r') return reply;
    }
  }

  bool next_received() {
    while (auto r = received_()) {
      if (r->direction != TraceRecord::Direction::kRx) continue;
      record_ = std::move(*r);
      taken_ = 0;
      return true;
    }
    return false;
  }

  const RecordSource& received_;
  TraceRecord record_;
  std::size_t taken_ = 0;
};

std::string without_cr(std::string s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

class Decoder {
 public:
  Decoder(const RecordSource& received, bool microseconds, const DecodedEntryFn& on_entry)
      : replies_(received), microseconds_(microseconds), on_entry_(on_entry) {}

  void byte(const WireByte& b, const WireByte* previous, const WireByte* next) {
    if (previous && b.start - previous->arrived > kByteTime) idle(b, *previous);
    if (b.lost) {
      lost_byte(b);
    } else if (const char* name = control_name(b.byte)) {
      control(b, name, next);
    } else if (judge_.controller().command_mode()) {
      command_byte(b);
    } else {
      text_byte(b);
    }
  }

  // A CR that follows ETX at once belongs to it: the demonstration sends ETX as a line.
  bool swallows_next_cr() const { return swallow_cr_; }
  void swallow_cr() {
    swallow_cr_ = false;
    last_->bytes += '\r';
    judge_.feed(kCr);
  }

  void finish() {
    if (unit_) {
      if (unit_->kind == DecodedEntry::Kind::kCommand) unit_->words = "unfinished line";
      close();
    }
    if (last_) on_entry_(*last_);
    last_.reset();
  }

 private:
  void idle(const WireByte& b, const WireByte& previous) {
    if (unit_ && unit_->kind == DecodedEntry::Kind::kText) close();
    if (unit_) {
      inner_idle_ += b.start - previous.arrived;
      return;
    }
    DecodedEntry e;
    e.kind = DecodedEntry::Kind::kIdle;
    e.at = previous.arrived;
    e.idle = b.start - previous.arrived;
    e.held = b.held;
    push(std::move(e));
  }

  void lost_byte(const WireByte& b) {
    if (!unit_) {
      open(judge_.controller().command_mode() ? DecodedEntry::Kind::kCommand
                                              : DecodedEntry::Kind::kText,
           b);
    }
    keep(unit_->bytes, b.byte);
    ++unit_->lost;
  }

  void command_byte(const WireByte& b) {
    if (unit_ && unit_->kind != DecodedEntry::Kind::kCommand) close();
    if (!unit_) open(DecodedEntry::Kind::kCommand, b);
    keep(unit_->bytes, b.byte);
    if (b.byte == kCr) {
      end_command_line();
      return;
    }
    take(b.byte);
  }

  void text_byte(const WireByte& b) {
    if (unit_ && unit_->kind != DecodedEntry::Kind::kText) close();
    if (!unit_) open(DecodedEntry::Kind::kText, b);
    keep(unit_->bytes, b.byte);
    take(b.byte);
    if (b.byte == kCr) close();
  }

  // A byte of the unit that reached the controller.
  void take(std::uint8_t byte) {
    ++received_count_;
    keep(received_, byte);
    judge_.feed(byte);
  }

  static void keep(std::string& bytes, std::uint8_t byte) {
    if (bytes.size() < kBytesKept) bytes += static_cast<char>(byte);
  }

  // The entry before is complete once another comes: only an ETX waits for its CR.
  void push(DecodedEntry e) {
    if (last_) on_entry_(*last_);
    last_ = std::move(e);
  }

  void open(DecodedEntry::Kind kind, const WireByte& b) {
    unit_ = DecodedEntry{};
    unit_->kind = kind;
    unit_->at = b.sent;
    unit_->line = b.line;
    unit_->command_mode = judge_.controller().command_mode();
    malformed_before_ = judge_.controller().stats().malformed;
    received_.clear();
    received_count_ = 0;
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
    e.line = b.line;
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
    push(std::move(e));
    swallow_cr_ = b.byte == kEtx && next && next->byte == kCr && !next->lost &&
                  next->start - b.arrived <= kByteTime;
  }

  void end_command_line() {
    const Controller& before = judge_.controller();
    std::optional<Command> c;
    if (received_count_ <= kBytesKept) c = parse_command(received_);
    if (received_.empty() && unit_->lost == 0) {
      unit_->words = "empty line";
    } else if (c) {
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
    if (inner_idle_ > 0) {
      e.words += " (the wire idle " + trace_seconds(inner_idle_, microseconds_) + " s inside)";
    }
    if (e.refused) e.words = "refused: " + e.words;
    push(std::move(e));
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
    if (received_count_ > kBytesShown) {
      e.words += " (" + std::to_string(received_count_) + " bytes)";
    }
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
    const std::optional<std::string> reply = replies_.take_from(e.at);
    e.read = true;
    e.model_reply = model;
    if (!reply) {
      e.differs = true;
      e.words += ", no reply in the trace (the model replies " + model + ")";
      return;
    }
    e.reply = without_cr(*reply);
    const std::string got = trace_text(e.reply);
    e.differs = e.reply != model;
    e.words += ", reply " + got;
    if (e.differs) e.words += " (the model replies " + model + ")";
  }

  SteppedController judge_;
  Replies replies_;
  bool microseconds_;
  const DecodedEntryFn& on_entry_;
  std::optional<DecodedEntry> last_;  // complete, but an ETX's CR may still join it
  std::optional<DecodedEntry> unit_;
  std::uint64_t malformed_before_ = 0;
  std::string received_;  // the unit's bytes that reached the controller, as far as kept
  std::size_t received_count_ = 0;
  Nanos inner_idle_ = 0;
  bool large_ = false, special_ = false;
  bool is_read_ = false;
  bool swallow_cr_ = false;
};

// The listing's time column: an hour and more in either unit.
int time_width(bool microseconds) { return microseconds ? 13 : 10; }

std::string padded(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string counts(const Stats& s) {
  char buf[160];
  std::snprintf(
      buf, sizeof buf, "received %llu, lost %llu, malformed %llu, commands %llu",
      static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.lost),
      static_cast<unsigned long long>(s.malformed), static_cast<unsigned long long>(s.commands));
  return buf;
}

}  // namespace

Stats decode_records(const RecordSource& sent, const RecordSource& received, bool microseconds,
                     bool cts_used, const DecodedEntryFn& on_entry) {
  Decoder decoder(received, microseconds, on_entry);
  // Each byte is decoded once the one after it has come: an ETX looks ahead for its CR.
  std::optional<WireByte> before, pending;
  const auto decode_pending = [&](const WireByte* next) {
    if (decoder.swallows_next_cr()) {
      decoder.swallow_cr();
    } else {
      decoder.byte(*pending, before ? &*before : nullptr, next);
    }
  };
  const Replayed replayed = replay_records(sent, cts_used, {}, {}, [&](const WireByte& b) {
    if (pending) {
      decode_pending(&b);
      before = pending;
    }
    pending = b;
  });
  if (pending) decode_pending(nullptr);
  decoder.finish();
  return replayed.controller.stats();
}

std::string decoded_heading(const TraceHeader& header, bool cts_used) {
  std::string out = "trace: " + header.text + "\n";
  out += std::string("replayed ") + (cts_used ? "with CTS used" : "without CTS") +
         (cts_used == header.cts_used ? " (as the header says)" : " (against the header)") +
         "; '!' marks what the model refuses\n";
  out += std::string(time_width(header.microseconds) - 3, ' ') + "time  mode  " +
         padded("bytes", 28) + "  in the model\n";
  return out;
}

std::string decoded_line(const DecodedEntry& e, bool microseconds) {
  const int width = time_width(microseconds);
  if (e.kind == DecodedEntry::Kind::kIdle) {
    return std::string(width + 9, ' ') + "idle " + trace_seconds(e.idle, microseconds) +
           " s from " + trace_seconds(e.at, microseconds) + (e.held ? ", CTS low" : "") + "\n";
  }
  char time[32];
  std::snprintf(time, sizeof time, "%*s", width, trace_seconds(e.at, microseconds).c_str());
  std::string out = e.refused ? "!" : " ";
  out += time;
  out += e.command_mode ? "  cmd   " : "  text  ";
  std::string bytes = trace_text(e.bytes.substr(0, kBytesShown));
  if (e.bytes.size() > kBytesShown) bytes += "...";
  return out + padded(bytes, 28) + "  " + e.words + "\n";
}

std::string decoded_counts(const Stats& stats) { return counts(stats) + "\n"; }

}  // namespace pl790
