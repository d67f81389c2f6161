// pl790-sim as a user sees it in its own terminal: the line to connect by stays last and in
// view whatever the size, and --link gives the pty a stable name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch.h"

#ifdef PL790_SIM_BINARY

namespace kesta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The default 25 x 80 has rows enough for the display but not the 122 columns it needs, so a test
// that wants the display drawn must pass a larger size.
PtySession::Options simulator(std::vector<std::string> args, int rows = 25, int columns = 80) {
  PtySession::Options o;
  o.argv = {PL790_SIM_BINARY};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.rows = rows;
  o.columns = columns;
  o.environment = {"LC_ALL=C.UTF-8"};
  o.separate_stderr = true;
  return o;
}

// The last row with anything on it.
std::string last_line(const PtySession& sim, int rows) {
  // Rows count from 1, and `rows` must be the height the session was opened with, or the scan
  // starts off the true bottom.
  for (int r = rows; r >= 1; --r) {
    std::string text = sim.row_text(r);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased and the scan moves up a row.
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) return text;
  }
  return "";
}

TEST(Pl790SimTerminalTest, TheConnectLineStaysLastAndInViewInAnyTerminal) {
  const std::regex connect("pl790-sim: connect with: kesta /dev/pts/[0-9]+");
  struct Case {
    int rows;
    int columns;
    bool display;
  };
  for (const Case& c : {Case{25, 80, false}, Case{30, 130, true}}) {
    PtySession sim(simulator({}, c.rows, c.columns));
    // regex_match must cover the whole trimmed row, so a connect line that wraps or has text after
    // it does not pass.
    ASSERT_TRUE(sim.wait_until([&] { return std::regex_match(last_line(sim, c.rows), connect); }))
        << sim.screen_text();
    // Redraws (ten a second) leave it there.
    EXPECT_FALSE(sim.wait_exit(500ms).has_value());
    // The half second just waited spans about five redraws, and the same wait would have caught
    // the simulator ending early.
    EXPECT_TRUE(std::regex_match(last_line(sim, c.rows), connect)) << sim.screen_text();
    // The display's frame.
    EXPECT_EQ(sim.screen_text().find("┌") != std::string::npos, c.display) << sim.screen_text();
    if (!c.display) {
      EXPECT_NE(sim.screen_text().find(
                    "pl790-sim: this terminal is 80 x 25; the display needs 122 x 22 to be drawn"),
                std::string::npos)
          << sim.screen_text();
    }
    sim.send_signal(SIGTERM);
    ASSERT_TRUE(sim.wait_exit(30s).has_value());
  }
}

TEST(Pl790SimTerminalTest, LinkNamesThePtyUntilTheEndAndReplacesAStaleLink) {
  const ScratchDirectory scratch("kesta_link");
  const fs::path link = scratch.path() / "pl790";
  // The target does not exist, so fs::exists on this link is false although the link itself still
  // occupies the name.
  fs::create_symlink("/dev/pts/nothing-any-more", link);  // left by a killed run
  PtySession sim(simulator({"--no-display", "--link", link.string()}));
  ASSERT_TRUE(sim.wait_for_text("connect with: kesta " + link.string())) << sim.screen_text();
  const std::string target = fs::read_symlink(link).string();
  EXPECT_TRUE(std::regex_match(target, std::regex("/dev/pts/[0-9]+"))) << target;
  EXPECT_NE(sim.screen_text().find("PL790 (simulated) on " + target), std::string::npos);
  // This follows the link, so it holds only while the pty behind it exists.
  EXPECT_TRUE(fs::is_character_file(link));
  sim.send_signal(SIGTERM);
  ASSERT_TRUE(sim.wait_exit(30s).has_value());
  // symlink_status looks at the link itself; a plain exists(link) would also be false for a link
  // left dangling once the pty is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(Pl790SimTerminalTest, LinkLeavesAnythingButALinkAlone) {
  const ScratchDirectory scratch("kesta_link");
  const fs::path file = scratch.path() / "pl790";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the simulator starts.
  std::ofstream(file) << "mine";
  const ProgramRun run = run_program({PL790_SIM_BINARY, "--no-display", "--link", file.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "pl790-sim: " + file.string() +
                         " exists and is not a symbolic link; it is left alone\n");
  std::ifstream in(file);
  std::string contents;
  std::getline(in, contents);
  // A file that had been truncated or replaced would read back as something other than this text.
  EXPECT_EQ(contents, "mine");
}

}  // namespace
}  // namespace kesta

#endif
