// pl790-sim's commands for a trace that kesta wrote:
//
//   pl790-sim replay [--png FILE] [--at SECONDS]... [--cts yes|no] TRACE
//   pl790-sim decode [--cts yes|no] [--script] TRACE
//   pl790-sim check [--cts yes|no] TRACE
//
// Both run in model time, as fast as they can: a trace of an hour replays in moments.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace pl790 {

// "replay", "decode" or "check".
bool is_trace_command(std::string_view word);

// `args` starts with the command's name. Returns the exit status: 0, 1 when the trace cannot
// be read or a picture cannot be written, 2 for a wrong command line; check's are cmp's: 0
// the run agrees with the model, 1 it differs, 2 trouble.
int trace_command_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace pl790
