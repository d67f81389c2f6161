#include "app/run_summary.h"

#include <cstdio>

#include "app/options.h"

namespace kesta {

namespace {

// Seconds with two or three decimals, cut, not rounded: a time never reads longer than it was.
std::string seconds_text(Duration d, int decimals) {
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // For 61259 ms and two decimals, 259 / 10 gives 25 and the text is 61.25; with three decimals
  // the unit is 1, and 5 ms is padded to 0.005.
  const long long unit = decimals == 2 ? 10 : 1;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%0*lld", ms / 1000, decimals, ms % 1000 / unit);
  return buf;
}

}  // namespace

std::string summary_text(const RunSummary& s, int run, int runs) {
  std::string text = "kesta: ";
  if (runs > 1) text += "run " + std::to_string(run) + " of " + std::to_string(runs) + ": ";
  text += "sent " + std::to_string(s.sent) + " bytes, received " + std::to_string(s.received) +
          " in " + seconds_text(s.time, 2) + " s; longest CTS wait " +
          seconds_text(s.longest_cts_wait, 3) + " s; ";
  if (s.display) {
    text += "simulated display: " + std::to_string(s.display->lost) + " bytes lost, " +
            std::to_string(s.display->malformed) + " malformed; ";
  }
  if (s.check) {
    text += std::to_string(s.check->checked) + " replies checked, " +
            std::to_string(s.check->differed) + " differed; ";
  }
  return text + "exit status " + std::to_string(s.status);
}

SummaryLines::SummaryLines(const Options& options, bool on_screen, std::FILE* out)
    : wanted_(options.summary || options.auto_delay || options.trace_file || !on_screen),
      hold_(on_screen),
      runs_(options.repeat),
      out_(out) {}

void SummaryLines::add(const RunSummary& summary, int run) {
  if (!wanted_) return;
  std::string line = summary_text(summary, run, runs_) + "\n";
  if (hold_) {
    held_.push_back(std::move(line));
  } else {
    std::fputs(line.c_str(), out_);
  }
}

void SummaryLines::add_note(const std::string& line) {
  if (hold_) {
    held_.push_back(line + "\n");
  } else {
    std::fprintf(out_, "%s\n", line.c_str());
  }
}

void SummaryLines::write_held() {
  for (const std::string& line : held_) std::fputs(line.c_str(), out_);
  // Emptied so that a second call does not write the same lines again.
  held_.clear();
}

}  // namespace kesta
