// The command line as GNU tools read it, through getopt_long: "--name=value" or "--name value",
// clustered short options ("-st FILE"), unambiguous abbreviations of long names, operands
// anywhere, and "--" to end the options. kesta and pl790-sim both read theirs here, so that
// they take and refuse a command line alike.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kesta {

// One option a program takes: a row of its option table.
struct OptionEntry {
  const char* name;             // the long name, without "--"
  char short_name = 0;          // 0: the long form only
  const char* value = nullptr;  // the value's name in the help ("FILE"); nullptr: it takes none
  const char* help = "";        // for --help; '\n' starts a continuation line
  // Non-null: the value may be left out, and is then this; given, it must follow an '='.
  const char* value_default = nullptr;
};

// An option as given: its row in the table and its value ("" when it takes none).
struct GivenOption {
  std::size_t row;
  std::string value;
};

struct CommandLine {
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> operands;
};

struct UsageError {
  std::string message;
};

// The exit status of a command line that cannot be read.
inline constexpr int kExitUsage = 2;

// Reads `args` (the arguments after the program's name) against `table`.
std::variant<CommandLine, UsageError> read_command_line(std::span<const OptionEntry> table,
                                                        const std::vector<std::string>& args);

// The option lines of --help, in the table's order, the texts in one column.
std::string options_help(std::span<const OptionEntry> table);

// "PROG: message" and the line that points at --help, as GNU tools write them.
std::string usage_error_text(std::string_view program, std::string_view message);

}  // namespace kesta
