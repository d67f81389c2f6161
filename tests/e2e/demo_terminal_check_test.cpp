// What `./setup demo` says before the demonstration about the terminal's room for the display.
#include <gtest/gtest.h>

#include <regex>

#include "platform/posix/terminal_mapping.h"
#include "sim/render.h"
#include "support/pty_session.h"
#include "support/run_program.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

// Runs the check script in pseudo-terminals of chosen size and locale, and once through
// run_program. A session that should get a warning is recognised by its Enter prompt, one with
// enough room by a prompt exit and a blank screen. The expected sizes are worked out from the
// rendered panel, so the script's own numbers must follow whenever the panel changes.
const std::string kCheck = std::string(KESTA_SOURCE_DIR) + "/tools/check-demo-terminal";

// Takes rows first, while the script prints columns first: terminal(25, 80) is reported as 80 x
// 25.
PtySession::Options terminal(int rows, int columns, const char* locale = "C.UTF-8") {
  PtySession::Options o;
  o.argv = {kCheck};
  o.rows = rows;
  o.columns = columns;
  o.environment = {std::string("LC_ALL=") + locale};
  return o;
}

TEST(DemoTerminalCheckTest, TooSmallAWindowIsToldTheSizesThatShowTheDisplayAndWaitsForEnter) {
  PtySession check(terminal(25, 80));
  ASSERT_TRUE(check.wait_for_text("Press Enter to start the demonstration")) << check.screen_text();
  EXPECT_TRUE(check.wait_for_text("This window is 80 x 25."));
  // The sizes are the ones kesta itself places its panel by.
  const std::vector<std::string> panel = pl790::render_braille(pl790::Controller());
  int width = 0;
  // Width is measured with narrow_width, not size(), as a braille character takes three bytes in
  // UTF-8.
  for (const std::string& line : panel) width = std::max(width, narrow_width(line));
  const std::string needed = panel_room_needed(static_cast<int>(panel.size()), width);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(needed, m,
                               std::regex("(\\d+) columns and (\\d+) rows, or (\\d+) rows and "
                                          "(\\d+) columns")))
      << needed;
  // For a text such as "203 columns and 25 rows, or 45 rows and 122 columns", groups 1 and 2 give
  // "at least 203 x 25".
  const std::string screen = check.screen_text();
  EXPECT_NE(screen.find("at least " + m[1].str() + " x " + m[2].str()), std::string::npos)
      << screen << needed;
  // The second half names rows first, so its groups are swapped back: 4 and 3 give "122 x 45".
  EXPECT_NE(screen.find(m[4].str() + " x " + m[3].str()), std::string::npos) << screen << needed;
  // Must come before Enter is sent; afterwards an exit would no longer show that the script had
  // been waiting.
  EXPECT_FALSE(check.wait_exit(300ms).has_value()) << "it waits for Enter";
  check.press_enter();
  const auto status = check.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
}

TEST(DemoTerminalCheckTest, AWindowWithRoomStartsAtOnceAndSaysNothing) {
  // Each pair is rows, then columns, and sits exactly on the limit, as the loop below shows by
  // taking one away.
  for (const auto& [rows, columns] : {std::pair{25, 203}, std::pair{45, 122}}) {
    PtySession check(terminal(rows, columns));
    const auto status = check.wait_exit();
    ASSERT_TRUE(status.has_value()) << rows << " x " << columns << "\n" << check.screen_text();
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(check.screen_text().find_first_not_of(" \n"), std::string::npos)
        << check.screen_text();
  }
  // One short either way is not room.
  for (const auto& [rows, columns] : {std::pair{25, 202}, std::pair{44, 122}, std::pair{45, 121}}) {
    PtySession check(terminal(rows, columns));
    EXPECT_TRUE(check.wait_for_text("Press Enter")) << rows << " x " << columns;
  }
}

TEST(DemoTerminalCheckTest, ALocaleWithoutUtf8IsNamedEvenInALargeWindow) {
  // 50 rows of 220 columns exceed both accepted sizes, so only the locale can bring up the prompt.
  PtySession check(terminal(50, 220, "C"));
  ASSERT_TRUE(check.wait_for_text("Press Enter")) << check.screen_text();
  EXPECT_TRUE(check.wait_for_text("which need a UTF-8"));
  // How to get one: LC_ALL wins over whatever else the shell sets.
  EXPECT_TRUE(check.wait_for_text("LC_ALL=C.UTF-8 ./setup demo")) << check.screen_text();
}

TEST(DemoTerminalCheckTest, WithoutATerminalItStartsAtOnce) {
  // Status and standard output are compared; standard error is not.
  const ProgramRun run = run_program({kCheck});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace kesta
