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
    if (std::string_view(entry.name).starts_with(prefix))
      candidates.push_back(long_spelling(entry));
  }
  if (candidates.size() < 2) return "unknown option '" + given + "'";
  std::string message = "option '" + given + "' is ambiguous; it may be";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    message += (i == 0 ? " " : i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
  }
  return message;
}

// getopt_long's spelling of a table: the short options' string and the long options' array.
struct GetoptTable {
  std::string short_options;
  std::vector<option> long_options;
};

GetoptTable getopt_table(std::span<const OptionEntry> table) {
  // A leading ':' makes a missing value return ':' rather than '?'.
  GetoptTable g{":", {}};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const OptionEntry& entry = table[i];
    if (entry.short_name != 0) {
      g.short_options += entry.short_name;
      if (entry.value) g.short_options += entry.value_default ? "::" : ":";
    }
    const int has_arg = !entry.value          ? no_argument
                        : entry.value_default ? optional_argument
                                              : required_argument;
    g.long_options.push_back({entry.name, has_arg, nullptr, kLongBase + static_cast<int>(i)});
  }
  g.long_options.push_back({nullptr, 0, nullptr, 0});
  return g;
}

// getopt_long reorders argv as it goes: it works on copies of our own.
class ArgvCopy {
 public:
  explicit ArgvCopy(const std::vector<std::string>& args) : strings_{"program"} {
    strings_.insert(strings_.end(), args.begin(), args.end());
    argv_.reserve(strings_.size() + 1);
    for (std::string& s : strings_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(strings_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> argv_;
};

// What getopt_long's ':' (a value missing) or '?' (anything else wrong) means; `given` is the
// argument it was reading.
UsageError usage_error_for(int c, std::span<const OptionEntry> table, const char* given) {
  const bool long_option = optopt >= kLongBase;
  const std::string name = long_option ? long_spelling(table[optopt - kLongBase])
                                       : std::string("-") + static_cast<char>(optopt);
  if (c == ':') return UsageError{"option '" + name + "' needs a value"};
  if (long_option) return UsageError{"option '" + name + "' takes no value"};
  if (optopt != 0) return UsageError{"unknown option '" + name + "'"};
  return UsageError{unknown_long_option(table, given)};
}

std::size_t row_of_short(std::span<const OptionEntry> table, int c) {
  return static_cast<std::size_t>(
      std::find_if(table.begin(), table.end(),
                   [c](const OptionEntry& entry) { return entry.short_name == c; }) -
      table.begin());
}

}  // namespace

std::variant<CommandLine, UsageError> read_command_line(std::span<const OptionEntry> table,
                                                        const std::vector<std::string>& args) {
  ArgvCopy copy(args);
  const GetoptTable g = getopt_table(table);
  CommandLine line;
  opterr = 0;  // the messages are ours
  optind = 0;  // 0, not 1: glibc starts afresh, clusters and reordering included
  for (;;) {
    const int c = getopt_long(copy.argc(), copy.argv(), g.short_options.c_str(),
                              g.long_options.data(), nullptr);
    if (c == -1) break;
    if (c == ':' || c == '?') return usage_error_for(c, table, copy.argv()[optind - 1]);
    const std::size_t row =
        c >= kLongBase ? static_cast<std::size_t>(c - kLongBase) : row_of_short(table, c);
    const char* value = optarg ? optarg : table[row].value_default;
    line.options.push_back({row, value ? value : ""});
  }
  for (int i = optind; i < copy.argc(); ++i) line.operands.push_back(copy.argv()[i]);
  return line;
}

std::string options_help(std::span<const OptionEntry> table) {
  const auto left = [](const OptionEntry& entry) {
    std::string text = entry.short_name ? std::string("  -") + entry.short_name + ", " : "      ";
    text += long_spelling(entry);
    if (entry.value) {
      text += entry.value_default ? std::string("[=") + entry.value + "]"
                                  : std::string("=") + entry.value;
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
