// The command line of kesta.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/posix/command_line.h"

namespace kesta {

struct Options {
  std::string port = "/dev/ttyS0";  // the device that stands for COM1
  bool simulate = false;            // the far end is the software PL790
  std::optional<std::string> trace_file;
  std::optional<std::string> lcd_png;  // with --simulate: snapshots of the simulated display
  std::optional<std::string> pictures;
  bool panel = true;  // with --simulate: the live display beside the screen where it fits  // the
                      // directory of FARM1.PXL to FARM4.PXL
  bool list_ports = false;  // list the serial devices and exit
  bool help = false;
  bool version = false;
};

std::variant<Options, UsageError> parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace kesta
