// What the check of one run found: how many replies were judged, every difference with where
// and when it was seen, and what struck the far end. The judge fills it from the traffic; a
// script's failed expectation and a simulated far end's events are added by their owners; the
// summary line and the reports read it. Header only: a script records its expectations here
// without the judge.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "trace_format/escape.h"

namespace kesta {

struct Difference {
  // What was judged: "register 2", "read at FILE:LINE", "simulated display".
  std::string what;
  // What the controller answered, without its carriage return, and the model's reply or the
  // text a script expected: kept as a trace writes bytes (printable ASCII, the rest \xHH),
  // whatever the far end sent.
  std::string reply;
  std::string expected;
  std::string section;   // the label of the part of the run it came in ("" before any)
  Duration at{0};        // since the link opened
  std::string where;     // FILE:LINE of a script's expectation, "" for the judge's own
  bool picture = false;  // the far end's picture, not a reply: said as a picture, not as a reply
};

// Something that happened to the far end during the run (a simulated fault that struck).
struct FarEndEvent {
  Duration at{0};
  std::string what;
};

class CheckRecord {
 public:
  // Differences kept in full; the rest are counted. A far end that floods the line with
  // replies nobody asked for cannot fill the memory or the report.
  static constexpr std::size_t kKept = 1000;
  static constexpr std::size_t kEventsKept = 1000;

  // The program says which part of the run is under way, a label for what follows.
  void set_section(std::string label) { section_ = std::move(label); }
  const std::string& section() const { return section_; }

  // A reply that was judged, and found to agree or not.
  void count_checked() { ++checked_; }
  // `reply` and `expected` as the bytes stood.
  void add(Difference difference);
  // A script's `read N expect TEXT` whose reply was not TEXT; it counts as a reply checked.
  void add_failed_expectation(std::string where, int reg, std::string reply, std::string expected,
                              Duration at);
  void add_event(FarEndEvent event);

  std::uint64_t checked() const { return checked_; }
  std::uint64_t differed() const { return differed_; }
  bool failed() const { return differed_ > 0; }
  // The first kKept differences, in the order they were found.
  const std::vector<Difference>& differences() const { return kept_; }
  const std::vector<FarEndEvent>& events() const { return events_; }
  std::uint64_t events_seen() const { return events_seen_; }

 private:
  std::string section_;
  std::uint64_t checked_ = 0;
  std::uint64_t differed_ = 0;
  std::vector<Difference> kept_;
  std::vector<FarEndEvent> events_;
  std::uint64_t events_seen_ = 0;
};

inline void CheckRecord::add(Difference difference) {
  ++differed_;
  if (kept_.size() >= kKept) return;
  difference.reply = trace_format::escaped(difference.reply);
  difference.expected = trace_format::escaped(difference.expected);
  kept_.push_back(std::move(difference));
}

inline void CheckRecord::add_failed_expectation(std::string where, int reg, std::string reply,
                                                std::string expected, Duration at) {
  ++checked_;
  add(Difference{"register " + std::to_string(reg), std::move(reply), std::move(expected), section_,
                 at, std::move(where)});
}

inline void CheckRecord::add_event(FarEndEvent event) {
  ++events_seen_;
  if (events_.size() < kEventsKept) events_.push_back(std::move(event));
}

// "register 2: the controller replied 0FF, the model 080 (LCD3, 41.250 s)", and for a picture
// "simulated display: the picture differs from the model's (LCD1, 15.521 s)".
inline std::string difference_text(const Difference& d) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.at).count();
  char time[32];
  std::snprintf(time, sizeof time, "%lld.%03lld s", ms / 1000, ms % 1000);
  std::string text = d.where.empty() ? "" : d.where + ": ";
  if (d.picture) {
    text += d.what + ": the picture differs from the model's (";
  } else {
    text += d.what + ": the controller replied " + (d.reply.empty() ? "nothing" : d.reply) + ", " +
            (d.where.empty() ? "the model " : "expected ") +
            (d.expected.empty() ? "nothing" : d.expected) + " (";
  }
  if (!d.section.empty()) text += d.section + ", ";
  return text + time + ")";
}

}  // namespace kesta
