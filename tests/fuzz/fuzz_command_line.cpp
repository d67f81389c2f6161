// Command lines as a shell hands them over: the input is the arguments, each ended by a NUL.
// They are read by kesta's whole option reading, and by getopt_long against a table with a
// row of every kind (short and long, a value, an optional value), as pl790-sim's has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "app/options.h"
#include "platform/posix/command_line.h"

namespace {

const kesta::OptionEntry kEveryKind[] = {
    {"png", 'p', "FILE", "a value"},
    {"no-handshake", 'n', nullptr, "a flag"},
    {"no-display", 0, nullptr, "a flag that shares a prefix"},
    {"listen", 'l', "[HOST:]PORT", "a long value"},
    {"level", 'v', "N", "an optional value", "1"},
    {"help", 'h', nullptr, "show this help and exit"},
};

std::vector<std::string> arguments(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty()) args.push_back(arg);
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // More arguments than any shell user types only slow the search.
  if (size > 4096) return 0;
  const std::vector<std::string> args = arguments(data, size);
  (void)kesta::parse_options(args);
  const auto read = kesta::read_command_line(kEveryKind, args);
  if (const auto* line = std::get_if<kesta::CommandLine>(&read)) {
    // Every option comes from the table, every operand from the arguments.
    for (const kesta::GivenOption& given : line->options) {
      if (given.row >= std::size(kEveryKind)) std::abort();
    }
    if (line->operands.size() > args.size()) std::abort();
  }
  return 0;
}
