// Both programs' command lines as a shell user meets them: the error style, the exit status,
// values given with '=', abbreviations.
#include <gtest/gtest.h>

#include "platform/posix/serial_ports.h"
#include "support/run_program.h"

namespace kesta {
namespace {

// Runs each program once per table row and compares its exit status and both output streams with
// that row. GetParam hands the row to the single test body, so a new command line needs only a new
// Case, whose name becomes part of the test's name. Usage errors expect status 2, help and version
// 0. The port listing is tested apart, because its expected text depends on the machine.
struct Case {
  const char* name;
  std::vector<std::string> argv;
  int status;
  // Compared for equality, so one extra line of diagnostics fails the case.
  const char* err;  // the whole of standard error
  // Searched for as a substring, which leaves the rest of the help or version text free to change.
  const char* out;  // a part of standard output
};

class CommandLineEndToEndTest : public testing::TestWithParam<Case> {};

TEST_P(CommandLineEndToEndTest, ExitsWithItsStatusAndSaysWhatIsWrongTheGnuWay) {
  const Case& c = GetParam();
  const ProgramRun run = run_program(c.argv);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, c.err);
  // A mismatch here prints the whole output, since npos alone would not show what was written.
  EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
}

// The message is joined to its neighbours as adjacent string literals, so the argument must itself
// be a literal, not a variable.
#define KESTA_ERROR(message) "kesta: " message "\nTry 'kesta --help' for more information.\n"
#define SIM_ERROR(message) "pl790-sim: " message "\nTry 'pl790-sim --help' for more information.\n"

// In the cluster -sq the error names -q alone: -s has to be accepted before the parser stops.
INSTANTIATE_TEST_SUITE_P(
    Kesta, CommandLineEndToEndTest,
    testing::Values(
        Case{"Unknown", {KESTA_BINARY, "--bogus"}, 2, KESTA_ERROR("unknown option '--bogus'"), ""},
        Case{"UnknownInACluster", {KESTA_BINARY, "-sq"}, 2, KESTA_ERROR("unknown option '-q'"), ""},
        Case{"NoValue",
             {KESTA_BINARY, "--simulate", "--trace"},
             2,
             KESTA_ERROR("option '--trace' needs a value"),
             ""},
        Case{"TwoPorts",
             {KESTA_BINARY, "/dev/ttyS1", "/dev/ttyS2"},
             2,
             KESTA_ERROR("more than one port given"),
             ""},
        Case{"AbbreviatedVersion", {KESTA_BINARY, "--vers"}, 0, "", "kesta "},
        Case{"ShortHelp", {KESTA_BINARY, "-h"}, 0, "", "--trace=FILE"}),
    [](const testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });

#ifdef PL790_SIM_BINARY
// Built only when the build defines the simulator's path. --vers is accepted as an abbreviation,
// while --no fits two options and must name both.
INSTANTIATE_TEST_SUITE_P(
    Simulator, CommandLineEndToEndTest,
    testing::Values(
        Case{
            "Unknown", {PL790_SIM_BINARY, "--bogus"}, 2, SIM_ERROR("unknown option '--bogus'"), ""},
        Case{"NoValue",
             {PL790_SIM_BINARY, "--png"},
             2,
             SIM_ERROR("option '--png' needs a value"),
             ""},
        Case{"Ambiguous",
             {PL790_SIM_BINARY, "--no"},
             2,
             SIM_ERROR("option '--no' is ambiguous; it may be --no-handshake or --no-display"),
             ""},
        Case{"AnOperand",
             {PL790_SIM_BINARY, "/dev/pts/1"},
             2,
             SIM_ERROR("unexpected argument '/dev/pts/1'"),
             ""},
        Case{"ListenAddressUnbracketedIpv6",
             {PL790_SIM_BINARY, "--listen", "::1:5000"},
             2,
             SIM_ERROR("bad --listen address '::1:5000': an IPv6 address goes in brackets, as "
                       "in [::1]:3001"),
             ""},
        Case{"AbbreviatedVersion", {PL790_SIM_BINARY, "--vers"}, 0, "", "pl790-sim "},
        Case{"Help", {PL790_SIM_BINARY, "--help"}, 0, "", "      --png=FILE"}),
    [](const testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });
#endif

TEST(ListPortsEndToEndTest, ListsThisMachinesSerialDevicesAndExitsZero) {
  const ProgramRun run = run_program({KESTA_BINARY, "--list-ports"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The expected list is made here by the same functions after the program has ended, so a device
  // plugged in between the two would make them differ.
  EXPECT_EQ(run.out, format_serial_ports(list_serial_ports()));
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace kesta
