// The real kesta binary run unattended: with no terminal at all (pipes), and in a pty.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>

#include "support/piped_process.h"
#include "support/pty_session.h"
#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

const std::string kDataDir = std::string(KESTA_SOURCE_DIR) + "/data";

// The summary line, with the simulated display's counts at 0.
const std::regex kCleanSummary(
    "kesta: sent [0-9]+ bytes, received 160 in [0-9]+\\.[0-9]{2} s; longest CTS wait "
    "[0-9]+\\.[0-9]{3} s; simulated display: 0 bytes lost, 0 malformed; exit status 0\n");

// The screens written to standard output, each one as its 25 rows after the rule that names
// it ("-- LCD1 -----...", 80 columns).
struct Screens {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> rows;
};
Screens screens_of(const std::string& out) {
  static const std::regex kRule("-- (.*[^-]) -+");
  Screens screens;
  std::istringstream in(out);
  std::smatch name;
  for (std::string line; std::getline(in, line);) {
    if (line.size() == 80 && std::regex_match(line, name, kRule)) {
      screens.names.push_back(name[1].str());
      screens.rows.emplace_back();
    } else if (!screens.rows.empty()) {
      screens.rows.back().push_back(line);
    }
  }
  return screens;
}

// The binary goes in front as argv[0]. The list is taken by value, so the insertion leaves a
// caller's own vector alone.
std::vector<std::string> kesta_args(std::vector<std::string> args) {
  args.insert(args.begin(), KESTA_BINARY);
  return args;
}

TEST(UnattendedEndToEndTest, WithoutATerminalTheWholeRunWritesItsScreensAndItsSummary) {
  PipedProcess kesta(kesta_args({"--simulate", "--cts", "yes", "--auto=0", "--range", "0,1",
                                 "--scroll-seconds", "1"}),
                     kDataDir);
  const auto status = kesta.wait_exit(240s);
  ASSERT_TRUE(status.has_value()) << kesta.out();
  EXPECT_EQ(status->code, 0) << kesta.err();
  // The CTS question, five prompts, the two range questions, LCD6's prompt and the end.
  const Screens named = screens_of(kesta.out());
  const auto& screens = named.rows;
  ASSERT_EQ(screens.size(), 10u) << kesta.out();
  for (const auto& screen : screens) ASSERT_EQ(screen.size(), 25u);
  EXPECT_EQ(named.names, (std::vector<std::string>{"start", "LCD1", "LCD2", "LCD3", "LCD4", "LCD5",
                                                   "LCD6", "LCD6", "LCD6", "end"}));
  EXPECT_EQ(screens[0][4], std::string(14, ' ') + "Is the PL790 CTS used?       [Y]");
  EXPECT_EQ(screens[1][21], "End of LCD1: Box,Text,Bargraph.   <F2> to quit");
  EXPECT_EQ(screens[1][24], std::string(34, ' ') + "<CR> to continue");
  EXPECT_EQ(screens[3][18], "         Contents of Register  19  = 010  =  0001 0000");
  EXPECT_EQ(screens[6][7], std::string(19, ' ') + "Start Value [  0]");
  EXPECT_EQ(screens[7][8], std::string(19, ' ') + "End Value   [255]");
  // The prompt's two rows have scrolled the walk's last row up from row 15.
  EXPECT_EQ(screens[8][12], std::string(19, ' ') + "V 1       1h     1     0");
  EXPECT_EQ(screens[8][21], "End of LCD6: Viewports.           <F2> to quit");
  EXPECT_EQ(screens[9][11], std::string(29, ' ') + " END OF LCD DEMO");
  EXPECT_TRUE(std::regex_match(kesta.err(), kCleanSummary)) << kesta.err();
}

TEST(UnattendedEndToEndTest, WithoutATerminalCtrlCStillBreaksOff) {
  PipedProcess kesta(kesta_args({"--simulate", "--auto=60"}), kDataDir);
  ASSERT_TRUE(kesta.wait_for_output("Is the PL790 CTS used?", 30s)) << kesta.out();
  kesta.send_signal(SIGINT);
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 130);
  const auto screens = screens_of(kesta.out()).rows;
  ASSERT_EQ(screens.size(), 2u) << kesta.out();
  EXPECT_NE(screens[1][4].find("*Break*"), std::string::npos) << kesta.out();
  EXPECT_NE(kesta.err().find("; exit status 130\n"), std::string::npos) << kesta.err();
}

TEST(UnattendedEndToEndTest, WithoutATerminalOrAutoKestaRefusesAndNamesAuto) {
  PipedProcess kesta(kesta_args({"--simulate"}), kDataDir);
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  // The refusal must come before any screen is written.
  EXPECT_EQ(kesta.out(), "");
  EXPECT_NE(kesta.err().find("must be a terminal"), std::string::npos) << kesta.err();
  EXPECT_NE(kesta.err().find("--auto"), std::string::npos) << kesta.err();
}

PtySession::Options pty_options(std::vector<std::string> args) {
  PtySession::Options o;
  o.argv = kesta_args(std::move(args));
  o.working_directory = kDataDir;
  // Keeps the summary out of the emulated screen, so that stderr_text() can be checked by itself.
  o.separate_stderr = true;
  return o;
}

TEST(UnattendedEndToEndTest, InATerminalTheWholeRunEndsWithStatusZeroAndItsSummary) {
  // Declared before the session, so it is destroyed after it and the directory object outlives the
  // run that writes there.
  const ScratchDirectory scratch("kesta_auto_e2e");
  PtySession kesta(pty_options({"--simulate", "--cts", "yes", "--auto=1", "--range", "0,3",
                                "--scroll-seconds", "5", "--lcd-png", scratch.path().string()}));
  // The waits follow the order of the run; one placed out of order could wait for a text that has
  // already left the screen.
  ASSERT_TRUE(kesta.wait_for_text_at(10, 30, "PL790 Demo on LCD")) << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_for_text_at(22, 1, "End of LCD1: Box,Text,Bargraph.", 60s))
      << kesta.screen_text();
  // With --range 0,3 the walk's last row is V 3, caught here at row 15 before the prompt scrolls
  // it up.
  ASSERT_TRUE(kesta.wait_for_text_at(15, 20, "V 3       3h     3     0", 120s))
      << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_for_text_at(10, 20, "Test PL790 Scroll/Wrap Functions", 60s))
      << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_for_text_at(12, 30, " END OF LCD DEMO ", 60s)) << kesta.screen_text();
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(std::regex_search(kesta.stderr_text(), kCleanSummary)) << kesta.stderr_text();
  // A PNG file begins with the byte 0x89 and then the letters PNG, hence the offset of 1.
  EXPECT_EQ(read_file_bytes(scratch.path() / "end.png").substr(1, 3), "PNG");
}

TEST(UnattendedEndToEndTest, InATerminalTheOperatorsF2AtAPromptEndsTheRunAtOnce) {
  PtySession kesta(pty_options({"--simulate", "--cts", "yes", "--auto=60"}));
  ASSERT_TRUE(kesta.wait_for_text_at(22, 1, "End of LCD1: Box,Text,Bargraph.", 60s))
      << kesta.screen_text();
  kesta.press_f2();
  // Not after the auto operator's minute: the ending takes under ten seconds.
  ASSERT_TRUE(kesta.wait_for_text_at(12, 30, " END OF LCD DEMO ", 60s)) << kesta.screen_text();
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  // Quitting with F2 counts as a normal end, unlike Ctrl-C with its 130.
  EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace kesta
