// The command line of kesta.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/option_values.h"
#include "platform/posix/command_line.h"
#include "sim/faults.h"

namespace kesta {

struct Options {
  std::string port = "/dev/ttyS0";  // the device that stands for COM1
  bool simulate = false;            // the far end is the software PL790
  std::optional<std::string> trace_file;
  std::optional<std::string> lcd_gif;   // with --simulate: a film of the simulated display
  std::optional<std::string> lcd_png;   // with --simulate: snapshots of the simulated display
  std::optional<std::string> pictures;  // the directory of FARM1.PXL to FARM4.PXL
  bool panel = true;        // with --simulate: the live display beside the screen where it fits
  bool list_ports = false;  // list the serial devices and exit
  bool summary = false;     // the run's summary on standard error, even at the terminal
  bool check = false;       // judge every reply against the software PL790
  std::optional<std::string> report_file;  // --report: the runs as JSON
  std::optional<std::string> junit_file;   // --junit: the runs as JUnit XML
  std::vector<pl790::Fault> faults;  // with --simulate: what the software PL790 does wrong
  bool help = false;
  bool version = false;

  // Unattended runs: the answers typed in for the operator, and when.
  std::optional<bool> cts_answer;                         // --cts yes|no
  std::optional<std::chrono::milliseconds> auto_delay;    // --auto: Enter at each prompt after it
  std::optional<ViewportRange> range;                     // --range START,END
  std::chrono::milliseconds scroll_time{30'000};          // --scroll-seconds, then F2
  std::optional<std::chrono::milliseconds> switch_every;  // --switch-seconds: F1 with CTS
  int repeat = 1;                                         // --repeat
  bool keep_going = false;  // --keep-going: every run of --repeat, even after a failed one

  // The user's own commands instead of the demonstration: a script file ("-" standard
  // input), or typed at a prompt.
  std::optional<std::string> script;
  bool prompt = false;
};

std::variant<Options, UsageError> parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace kesta
