/*
 * Checks the command-line reader and its two text builders as plain strings. A helper flattens
 * each parse result, success or error, into one line of text, so a table of cases can hold nothing
 * but arguments and the expected line. Separate tests cover what a single parse cannot show: that
 * nothing carries over between reads, how the help is laid out, and the wording of a usage error.
 */
#include "platform/posix/command_line.h"

#include <gtest/gtest.h>

#include <array>

namespace kesta {
namespace {

// Two long names that share a prefix, a short option with a value, one without.
constexpr std::array<OptionEntry, 4> kTable{{
    {"simulate", 's', nullptr, "the software PL790"},
    {"scroll-seconds", 0, "N", "seconds a pass\nof the scroll test"},
    {"trace", 't', "FILE", "a trace"},
    {"help", 'h', nullptr, "this help"},
}};

// The options as "name=value" (or "name"), then the operands after "|".
std::string read(const std::vector<std::string>& args) {
  auto r = read_command_line(kTable, args);
  // The variant holds either an error or a full result, so an error hides whatever options came
  // before it: "-sxh" yields the message alone, without "simulate".
  if (auto* error = std::get_if<UsageError>(&r)) return "error: " + error->message;
  const CommandLine& line = std::get<CommandLine>(r);
  std::string out;
  for (const GivenOption& o : line.options) {
    out += kTable[o.row].name;
    // The table row decides about the "=", not the value's length, so "--trace=" shows as "trace="
    // and stays distinct from an option that takes no value.
    if (kTable[o.row].value) out += "=" + o.value;
    out += ' ';
  }
  // Written even when both lists are empty, hence "|" for no arguments at all.
  out += '|';
  for (const std::string& operand : line.operands) out += ' ' + operand;
  return out;
}

struct Case {
  // Becomes the test's name, so it must be unique among the cases and hold only letters, digits or
  // underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> args;
  const char* read;
};

class CommandLineTest : public testing::TestWithParam<Case> {};

TEST_P(CommandLineTest, ReadsAsGetoptLongDoes) {
  EXPECT_EQ(read(GetParam().args), GetParam().read);
}

// In a cluster, the first option that takes a value claims the rest of the word: "-shtx.txt" gives
// s, h, then t with "x.txt".
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(
        Case{"Nothing", {}, "|"}, Case{"ValueWithEquals", {"--trace=t.txt"}, "trace=t.txt |"},
        Case{"ValueAsNextArgument", {"--trace", "t.txt"}, "trace=t.txt |"},
        Case{"EmptyValue", {"--trace="}, "trace= |"},
        Case{"ShortValueAttached", {"-tt.txt"}, "trace=t.txt |"},
        Case{"ShortValueNext", {"-t", "t.txt"}, "trace=t.txt |"},
        Case{"ClusterEndingInAValue", {"-st", "t.txt"}, "simulate trace=t.txt |"},
        Case{"ClusterWithTheValueInside", {"-shtx.txt"}, "simulate help trace=x.txt |"},
        Case{"Abbreviation",
             {"--sim", "--tr", "x", "--scr=5"},
             "simulate trace=x scroll-seconds=5 |"},
        Case{"OperandsAnywhere", {"a", "--simulate", "b"}, "simulate | a b"},
        Case{"DashDashEndsTheOptions", {"--", "-odd", "--simulate"}, "| -odd --simulate"},
        Case{"ALoneDashIsAnOperand", {"-"}, "| -"},
        Case{"UnknownLong", {"--bogus"}, "error: unknown option '--bogus'"},
        Case{"UnknownLongWithAValue", {"--bogus=1"}, "error: unknown option '--bogus'"},
        Case{"UnknownShort", {"-x"}, "error: unknown option '-x'"},
        Case{"UnknownShortInACluster", {"-sxh"}, "error: unknown option '-x'"},
        Case{"LongWithoutItsValue", {"--trace"}, "error: option '--trace' needs a value"},
        Case{"ShortWithoutItsValue", {"-s", "-t"}, "error: option '-t' needs a value"},
        Case{"Ambiguous",
             {"--s"},
             "error: option '--s' is ambiguous; it may be --simulate or --scroll-seconds"},
        Case{"ValueForAnOptionThatTakesNone",
             {"--help=yes"},
             "error: option '--help' takes no value"}),
    [](const testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });

TEST(CommandLineReaderTest, EachReadStartsAfresh) {
  // An error inside a cluster leaves getopt half-way through it; the next read must not go on
  // from there.
  EXPECT_EQ(read({"-xs"}), "error: unknown option '-x'");
  // A leftover "s" from the cluster above would show here as "simulate" before the trace. The
  // reads share one test and keep this order for that reason.
  EXPECT_EQ(read({"-t", "f"}), "trace=f |");
  EXPECT_EQ(read({"a", "-h"}), "help | a");
  // Shorter than the read before it: a position kept from there could lie past this sole argument
  // and miss it.
  EXPECT_EQ(read({"-h"}), "help |");
}

// The longest left part, "      --scroll-seconds=N", is 24 characters; two spaces more put every
// text, continuation lines included, at column 26.
TEST(CommandLineReaderTest, HelpPutsTheTextsInOneColumn) {
  EXPECT_EQ(options_help(kTable),
            "  -s, --simulate          the software PL790\n"
            "      --scroll-seconds=N  seconds a pass\n"
            "                          of the scroll test\n"
            "  -t, --trace=FILE        a trace\n"
            "  -h, --help              this help\n");
}

TEST(CommandLineReaderTest, UsageErrorNamesTheProgramAndPointsAtHelp) {
  EXPECT_EQ(usage_error_text("kesta", "unknown option '-x'"),
            "kesta: unknown option '-x'\nTry 'kesta --help' for more information.\n");
}

}  // namespace
}  // namespace kesta
