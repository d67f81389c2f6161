// What the reports of a program say (--report's JSON, --junit's XML): the program, its port and
// the answers it was given, each run with its verdict, and the files written. kesta fills it
// from its runs and pl790-sim check from a trace; one writer each turns it into its format.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "judge/check_record.h"
#include "platform/clock.h"

namespace kesta {

struct SectionReached {
  std::string label;  // "LCD1" ... "LCD6", "scroll and wrap test", "end"
  Duration at{0};     // since the run began
};

// The parts of a run the JUnit file has a test case for, in their order.
inline constexpr const char* kReportedSections[] = {
    "LCD1", "LCD2", "LCD3", "LCD4", "LCD5", "LCD6", "scroll and wrap test", "end"};

struct RunRecord {
  // A run of the demonstration, with its sections; else a script's or a trace's, judged whole.
  bool demonstration = true;
  std::chrono::system_clock::time_point start;
  Duration duration{0};
  std::vector<SectionReached> sections;
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
  Duration longest_cts_wait{0};
  // Known only where the far end is the software PL790.
  std::optional<std::uint64_t> lost;
  std::optional<std::uint64_t> malformed;
  bool checked = false;  // the replies were judged (--check, pl790-sim check)
  std::uint64_t replies_checked = 0;
  std::uint64_t differed = 0;
  std::vector<Difference> differences;  // the first CheckRecord::kKept
  std::vector<FarEndEvent> events;
  std::string fatal;  // the fatal error's message, "" if none
  int status = 0;
};

// "passed", "failed" (the check), "error" (a fatal error, output lost) or "interrupted"
// (Ctrl+C, a signal).
std::string verdict(const RunRecord& run);
// How the run ended, in words: "normal end", "check failed", "fatal error: Device timeout",
// "Ctrl+C", "signal 15 (SIGTERM)".
std::string ending(const RunRecord& run);

struct Report {
  std::string program;
  std::string version;
  std::string port;
  // The answers the operator was given, as NAME and VALUE ("cts", "yes").
  std::vector<std::pair<std::string, std::string>> answers;
  std::vector<RunRecord> runs;
  int runs_asked = 1;
  std::vector<std::string> files;  // written by the program: the trace, the pictures
  // Set once the program has ended: its exit status and how it ended; until then the report is
  // of a program still running.
  std::optional<int> exit_status;
  std::string ended;
};

}  // namespace kesta
