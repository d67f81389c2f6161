// The terminal emulator's own cost: kesta --simulate in a real xterm on a virtual X server
// (Xvfb), the window as wide as a user's, the operator kesta's own unattended options.
#pragma once

#include <string>

namespace kesta::bench {

struct EmulatorRun {
  double cpu = -1;          // xterm's CPU share over the whole run, per cent
  double cpu_scroll = -1;   // and while the display scrolls
  double kesta_cpu = -1;    // kesta's over the whole run
  std::string failure;      // why it could not be measured
};

// Runs `kesta` in the directory `data_dir` with --trace `trace`, the viewport range `range`
// ("START,END"); needs Xvfb and xterm.
EmulatorRun run_in_xterm(const std::string& kesta, const std::string& data_dir,
                         const std::string& trace, const std::string& range, int scroll_seconds);

}  // namespace kesta::bench
