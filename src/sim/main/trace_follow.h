// pl790-sim replay --follow TRACE: a trace watched while another program writes it, its display
// drawn as pl790-sim draws its own (and --png kept current), at most a fifth of a second behind
// the writer. Ends at the trace's closing line, or on Ctrl+C (SIGTERM, SIGHUP).
#pragma once

#include <string>
#include <vector>

namespace pl790sim {

// Whether `args` (from the command's word on) ask for the follower.
bool is_follow_command(const std::vector<std::string>& args);

// The whole command; returns the exit status: 0 at the closing line, 1 for a trace that is
// wrong or goes away, 2 for a wrong command line, 128 + the signal that stopped it.
int follow_main(const std::vector<std::string>& args);

}  // namespace pl790sim
