// What a run at the terminal leaves there when it ends well: its last screen and nothing under
// it, unless the summary is wanted; then the summary and the advice about the display.
#include <gtest/gtest.h>

#include "support/pty_session.h"
#include "support/scratch.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

struct Ending {
  const char* name;
  std::vector<std::string> args;
  bool summary;
};

class EndScreenEndToEndTest : public testing::TestWithParam<Ending> {
 protected:
  const ScratchDirectory scratch_{"kesta_end_screen"};
};

// LCD1, then F2 and Enter at its prompt; standard error is the terminal. 40 rows of 80
// columns: room under the screen for what is written there, none for the display.
TEST_P(EndScreenEndToEndTest, AfterTheClosingScreenComesOnlyTheSummaryThatIsWanted) {
  PtySession::Options o;
  o.argv = {KESTA_BINARY, "--simulate"};
  for (const std::string& arg : GetParam().args) {
    o.argv.push_back(arg == "TRACE" ? (scratch_.path() / "trace.txt").string() : arg);
  }
  o.working_directory = std::string(KESTA_SOURCE_DIR) + "/data";
  o.rows = 40;
  o.environment = {"LC_ALL=C.UTF-8", "TERM=xterm"};
  PtySession kesta(o);
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text_at(22, 1, "End of LCD1: Box,Text,Bargraph.", 60s))
      << kesta.screen_text();
  const auto status = end_at_the_prompt(kesta);
  ASSERT_TRUE(status.has_value()) << kesta.screen_text();
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(kesta.wait_for_text_at(12, 30, " END OF LCD DEMO ", 0s)) << kesta.screen_text();
  const std::string screen = kesta.screen_text();
  const std::string after = screen.substr(screen.find(" END OF LCD DEMO ") + 17);
  if (GetParam().summary) {
    EXPECT_NE(after.find("kesta: sent "), std::string::npos) << screen;
    EXPECT_NE(after.find("no room to draw the simulated PL790"), std::string::npos) << screen;
  } else {
    EXPECT_EQ(after.find_first_not_of(" \n"), std::string::npos) << screen;
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, EndScreenEndToEndTest,
                         testing::Values(Ending{"Interactive", {}, false},
                                         Ending{"AskedFor", {"--summary"}, true},
                                         Ending{"Traced", {"--trace", "TRACE"}, true}),
                         [](const testing::TestParamInfo<Ending>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace kesta
