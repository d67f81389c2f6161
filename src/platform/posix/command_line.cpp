#include "platform/posix/command_line.h"

#include <getopt.h>

#include <algorithm>

namespace kesta {

namespace {

// getopt_long's value for the long option in row i; above every char, so that the long and
// the short spelling of one option can be told apart in the messages.
constexpr int kLongBase = 0x100;

std::string long_spelling(const OptionEntry& entry) { return std::string("--") + entry.name; }

// The message for an unknown or ambiguous long option, as given (its value cut off).
std::string unknown_long_option(std::span<const OptionEntry> table, std::string given) {
  given = given.substr(0, given.find('='));
  const std::string_view prefix = std::string_view(given).substr(2);
  std::vector<std::string> candidates;
  for (const OptionEntry& entry : table) {
    if (std::string_view(entry.name).starts_with(prefix)) candidates.push_back(long_spelling(entry));
  }
  if (candidates.size() < 2) return "unknown option '" + given + "'";
  std::string message = "option '" + given + "' is ambiguous; it may be";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    message += (i == 0 ? " " : i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
  }
  return message;
}

}  // namespace

std::variant<CommandLine, UsageError> read_command_line(std::span<const OptionEntry> table,
                                                        const std::vector<std::string>& args) {
  // getopt_long reorders argv as it goes: it works on copies of our own.
  std::vector<std::string> strings{"program"};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(strings.size());

  // A leading ':' makes a missing value return ':' rather than '?'.
  std::string short_options = ":";
  std::vector<option> long_options;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OptionEntry& entry = table[i];
    if (entry.short_name != 0) {
      short_options += entry.short_name;
      if (entry.value) short_options += entry.value_default ? "::" : ":";
    }
    const int has_arg = !entry.value          ? no_argument
                        : entry.value_default ? optional_argument
                                             : required_argument;
    long_options.push_back({entry.name, has_arg, nullptr, kLongBase + static_cast<int>(i)});
  }
  long_options.push_back({nullptr, 0, nullptr, 0});
  const auto row_of_short = [&](int c) {
    return static_cast<std::size_t>(
        std::find_if(table.begin(), table.end(),
                     [c](const OptionEntry& entry) { return entry.short_name == c; }) -
        table.begin());
  };

  CommandLine line;
  opterr = 0;  // the messages are ours
  optind = 0;  // 0, not 1: glibc starts afresh, clusters and reordering included
  for (;;) {
    const int c =
        getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
    if (c == -1) break;
    if (c == ':') {
      const std::string name = optopt >= kLongBase ? long_spelling(table[optopt - kLongBase])
                                                   : std::string("-") + static_cast<char>(optopt);
      return UsageError{"option '" + name + "' needs a value"};
    }
    if (c == '?') {
      if (optopt >= kLongBase) {
        return UsageError{"option '" + long_spelling(table[optopt - kLongBase]) +
                          "' takes no value"};
      }
      if (optopt != 0) {
        return UsageError{std::string("unknown option '-") + static_cast<char>(optopt) + "'"};
      }
      return UsageError{unknown_long_option(table, argv[optind - 1])};
    }
    const std::size_t row =
        c >= kLongBase ? static_cast<std::size_t>(c - kLongBase) : row_of_short(c);
    const char* value = optarg ? optarg : table[row].value_default;
    line.options.push_back({row, value ? value : ""});
  }
  for (int i = optind; i < argc; ++i) line.operands.push_back(argv[i]);
  return line;
}

std::string options_help(std::span<const OptionEntry> table) {
  const auto left = [](const OptionEntry& entry) {
    std::string text = entry.short_name ? std::string("  -") + entry.short_name + ", " : "      ";
    text += long_spelling(entry);
    if (entry.value) {
      text +=
          entry.value_default ? std::string("[=") + entry.value + "]" : std::string("=") + entry.value;
    }
    return text;
  };
  std::size_t column = 0;
  for (const OptionEntry& entry : table) column = std::max(column, left(entry).size() + 2);
  std::string out;
  for (const OptionEntry& entry : table) {
    std::string text = left(entry);
    std::string_view help = entry.help;
    for (bool first = true;; first = false) {
      const std::size_t end = help.find('\n');
      if (!first) text.clear();
      text.resize(column, ' ');
      out += text;
      out += help.substr(0, end);
      out += '\n';
      if (end == std::string_view::npos) break;
      help.remove_prefix(end + 1);
    }
  }
  return out;
}

std::string usage_error_text(std::string_view program, std::string_view message) {
  std::string out(program);
  out += ": ";
  out += message;
  out += "\nTry '";
  out += program;
  out += " --help' for more information.\n";
  return out;
}

}  // namespace kesta
