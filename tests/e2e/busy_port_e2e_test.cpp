// A port that another kesta holds, where pl790-sim serves the pty behind it: the reason names
// the kesta to end, not the simulator.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "support/pty_session.h"

#ifdef PL790_SIM_BINARY

namespace kesta {
namespace {

using namespace std::chrono_literals;

PtySession::Options kesta_on(const std::string& port) {
  PtySession::Options o;
  o.argv = {KESTA_BINARY, port};
  o.working_directory = std::string(KESTA_SOURCE_DIR) + "/data";
  // Keeps the reason for a failed open apart from the screen, so the test can search each by
  // itself.
  o.separate_stderr = true;
  return o;
}

// Three processes take part: the simulator behind the pty, a first kesta that holds the port and a
// second that is refused it.
TEST(BusyPortEndToEndTest, TheReasonNamesTheSecondKestasRivalNotTheSimulatorBehindThePort) {
  PtySession::Options sim_options;
  sim_options.argv = {PL790_SIM_BINARY, "--no-display"};
  PtySession sim(sim_options);
  const std::regex device("/dev/pts/[0-9]+");
  std::smatch m;
  std::string banner;
  ASSERT_TRUE(sim.wait_until([&] {
    // The match keeps iterators into `banner`, so the text must live outside the lambda and stay
    // unchanged until m.str() has copied the port name.
    banner = sim.screen_text();
    return std::regex_search(banner, m, device);
  })) << sim.screen_text();
  const std::string port = m.str();

  PtySession first(kesta_on(port));
  ASSERT_TRUE(first.wait_for_text("Is the PL790 CTS used?")) << first.screen_text();
  first.press_enter();
  // LCD1 has begun: the port is open.
  ASSERT_TRUE(first.wait_for_text_at(10, 30, "PL790 Demo on LCD", 30s)) << first.screen_text();

  PtySession second(kesta_on(port));
  ASSERT_TRUE(second.wait_for_text("Is the PL790 CTS used?")) << second.screen_text();
  second.press_enter();
  ASSERT_TRUE(second.wait_for_text("Hit any key to return to system")) << second.screen_text();
  EXPECT_NE(second.screen_text().find("Device unavailable"), std::string::npos);
  const auto status = answer_hit_any_key(second, "x");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  // The closing bracket and line feed pin the whole pid, so a longer number that merely begins
  // with it does not match.
  EXPECT_NE(second.stderr_text().find(port + " is held by another program: kesta (pid " +
                                      std::to_string(first.pid()) + ")\n"),
            std::string::npos)
      << second.stderr_text();
  EXPECT_EQ(second.stderr_text().find("pl790-sim"), std::string::npos) << second.stderr_text();

  // Ctrl-C ends the first kesta while the simulator still serves its port; the simulator is
  // stopped last.
  first.type("\x03");
  ASSERT_TRUE(first.wait_for_text("Hit any key to return to system")) << first.screen_text();
  ASSERT_TRUE(answer_hit_any_key(first, "x").has_value());
  sim.send_signal(SIGTERM);
  EXPECT_TRUE(sim.wait_exit(10s).has_value());
}

}  // namespace
}  // namespace kesta

#endif
