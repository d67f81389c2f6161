// The manual pages: they render without a warning, and they cover what the programs offer.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "support/run_program.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

// Holds the manual pages in the build tree against the programs they describe. Each Page record
// ties a page to its program's binary and to the headings it must have, and both tests run once
// for each record. One test renders the page and wants silence from the formatters; the other
// searches the rendered text for the headings and for the long options read out of the program's
// own --help.
struct Page {
  const char* program;
  const char* binary;
  const char* name;  // of the case
  const char* page;
  std::vector<const char*> sections;
};

class ManPageTest : public testing::TestWithParam<Page> {
 protected:
  // As installed: the version and the date put in.
  fs::path page() const { return fs::path(KESTA_BUILD_DIR) / "man" / GetParam().page; }
};

TEST_P(ManPageTest, RendersWithoutAWarning) {
  bool checked = false;
  if (fs::exists("/usr/bin/man")) {
    ProgramToRun man;
    // Formatter warnings go to stderr and need not change the exit status, so both are checked.
    man.argv = {"/usr/bin/man", "--warnings", "-E", "UTF-8", "-l", page().string()};
    man.environment = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"};
    const ProgramRun run = run_program(man);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("NAME"), std::string::npos);
    checked = true;
  }
  if (fs::exists("/usr/bin/groff")) {
    // -ww turns on all warnings, and -z drops the formatted output, leaving the diagnostics.
    const ProgramRun run = run_program({"/usr/bin/groff", "-ww", "-z", "-man", page().string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    checked = true;
  }
  // Either tool is enough for a verdict; the test is skipped when neither ran.
  if (!checked) GTEST_SKIP() << "neither man nor groff is installed";
}

TEST_P(ManPageTest, HasTheSectionsAndEveryOptionOfTheHelp) {
  if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
  ProgramToRun man;
  man.argv = {"/usr/bin/man", "-E", "UTF-8", "-l", page().string()};
  man.environment = {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"};
  const std::string text = run_program(man).out;
  for (const char* section : GetParam().sections) {
    // The newlines on both sides want the heading alone on its line and unindented, so the word
    // FILES in running text does not count.
    EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
  const std::string help = run_program({GetParam().binary, "--help"}).out;
  // In "  -t, --trace FILE" the first group is "-t, " and the second "--trace". The leading blank
  // is required, which keeps out a usage line at the left margin.
  const std::regex option("^ +(-[a-zA-Z], )?(--[a-z0-9-]+)");
  std::size_t options = 0;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, option)) continue;
    ++options;
    EXPECT_NE(text.find(m[2].str()), std::string::npos) << m[2].str();
  }
  // Guards the loop: if the help's layout changed and the pattern matched nothing, no option would
  // be checked.
  EXPECT_GE(options, 4u) << help;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPageTest,
                         testing::Values(Page{"kesta",
                                              KESTA_BINARY,
                                              "Kesta",
                                              "kesta.1",
                                              {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS",
                                               "FILES", "EXIT STATUS", "TRACE FORMAT", "EXAMPLES",
                                               "SEE ALSO"}},
                                         Page{"pl790-sim",
                                              PL790_SIM_BINARY,
                                              "Pl790Sim",
                                              "pl790-sim.1",
                                              {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                               "TRACES", "EXIT STATUS", "EXAMPLES", "SEE ALSO"}},
                                         Page{"kesta-pxl",
                                              KESTA_PXL,
                                              "KestaPxl",
                                              "kesta-pxl.1",
                                              {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                               "EXIT STATUS", "EXAMPLES", "SEE ALSO"}}),
                         [](const testing::TestParamInfo<Page>& param_info) {
                           // The name ends the test's full name, as in
                           // Programs/ManPageTest.RendersWithoutAWarning/Pl790Sim. GoogleTest
                           // takes no dash there, so the program's name will not do.
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace kesta
