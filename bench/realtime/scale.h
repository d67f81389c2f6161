// Many unattended runs at once on one machine, each against its own pl790-sim, half of them
// over tcp://: do the waits still keep time, is anything lost?
#pragma once

#include <string>

namespace kesta::bench {

// Runs `runs` at once and prints what they kept; returns the benchmark's exit status. Started
// together, the runs keep in step, and their waits end in the same moment; `stagger_ms`
// between the starts spreads them as runs started by hand would be.
int run_scale(const std::string& kesta, const std::string& sim, const std::string& data_dir,
              int runs, int stagger_ms = 0);

}  // namespace kesta::bench
