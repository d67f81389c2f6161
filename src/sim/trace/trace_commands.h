// pl790-sim's commands for a trace that kesta wrote:
//
//   pl790-sim replay [--png FILE] [--at SECONDS]... [--cts yes|no] TRACE
//   pl790-sim decode [--cts yes|no] [--script] TRACE
//   pl790-sim check [--cts yes|no] [--report FILE] [--junit FILE] TRACE
//
// Both run in model time, as fast as they can: a trace of an hour replays in moments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/trace/trace_decode.h"

namespace pl790 {

// "replay", "decode" or "check".
bool is_trace_command(std::string_view word);

// What check found, for its reports (--report, --junit): the trace, its header and the CTS
// answer it was judged with, the counts, the last entry's time, and the first kKept entries
// judged wrong.
struct CheckSummary {
  static constexpr std::size_t kKept = 1000;
  std::string trace;
  TraceHeader header;
  bool cts = false;
  std::uint64_t replies = 0;
  std::uint64_t wrong = 0;
  Nanos last = 0;
  std::vector<DecodedEntry> kept;
  std::optional<std::string> report;
  std::optional<std::string> junit;
};
// Writes the reports a check asks for; the reason when one cannot be.
using CheckReporter = std::function<std::optional<std::string>(const CheckSummary&)>;

// `args` starts with the command's name. Returns the exit status: 0, 1 when the trace cannot
// be read or a picture cannot be written, 2 for a wrong command line; check's are cmp's: 0
// the run agrees with the model, 1 it differs, 2 trouble.
// `reporter` writes check's reports; without one, --report and --junit are refused.
int trace_command_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                       const CheckReporter& reporter = {});

}  // namespace pl790
