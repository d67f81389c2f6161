// What one run of the demonstration did, as kesta reports it on standard error at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "link/controller_link.h"
#include "platform/clock.h"

namespace kesta {

struct RunSummary {
  std::uint64_t sent = 0;      // bytes the program sent
  std::uint64_t received = 0;  // bytes that arrived
  Duration time{0};            // from the start to the end
  Duration longest_cts_wait{0};
  // With the simulated controller: bytes its display lost and lines or bytes it refused.
  struct Display {
    std::uint64_t lost = 0;
    std::uint64_t malformed = 0;
  };
  std::optional<Display> display;
  // With --check: the replies judged, and how many differed from the model's.
  struct Check {
    std::uint64_t checked = 0;
    std::uint64_t differed = 0;
  };
  std::optional<Check> check;
  int status = 0;
};

// One line: "kesta: sent 1234 bytes, received 40 in 61.25 s; longest CTS wait 0.153 s;
// simulated display: 0 bytes lost, 0 malformed; 40 replies checked, 0 differed; exit status 0",
// with "run 2 of 3: " after "kesta: " when there are several runs.
std::string summary_text(const RunSummary& summary, int run = 1, int runs = 1);

struct Options;

// Where the summaries of the runs go. A run at the terminal ends on its last screen alone: the
// summary is written when asked for (--summary), for an unattended or traced run (--auto,
// --trace), or when standard error is not that terminal. One that would land on the terminal's
// screen is held until the terminal is restored.
class SummaryLines {
 public:
  // `on_screen`: standard error is the terminal the screen is drawn on.
  SummaryLines(const Options& options, bool on_screen, std::FILE* out);
  // Whatever else belongs with the summary (the advice about the simulated display) is said
  // only where it is.
  bool wanted() const { return wanted_; }
  void add(const RunSummary& summary, int run);
  // A line that is said whether summaries are wanted or not (a difference the check found),
  // held as a summary is.
  void add_note(const std::string& line);
  // Whether add() keeps the lines until write_held(), or writes them at once.
  bool holds() const { return hold_; }
  // Once the terminal is restored.
  void write_held();

 private:
  bool wanted_;
  bool hold_;
  int runs_;
  std::FILE* out_;
  std::vector<std::string> held_;
};

// Counts the bytes of every send and every byte received.
class TrafficCount final : public TrafficObserver {
 public:
  void on_send(Instant, Form, std::string_view bytes) override { sent += bytes.size(); }
  void on_receive(Instant, std::uint8_t) override { ++received; }
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
};

}  // namespace kesta
