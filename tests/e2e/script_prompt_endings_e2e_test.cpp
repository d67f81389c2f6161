// kesta --prompt ended every way a terminal user can end it, in a real terminal (a pty): the
// terminal's settings afterwards are those from before, as `stty -a` shows them, whatever
// the line editor had made of them meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <filesystem>
#include <string>

#include "support/child_signals.h"
#include "support/pty_session.h"
#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

struct EndingCase {
  const char* name;
  const char* typed;   // typed at the prompt first
  int signal;          // then sent to kesta, if not 0
  const char* then;    // then typed
  int status;          // as the shell saw it
  bool taken = false;  // `then` typed once the editor has taken the line typed
};

class PromptEndingTest : public testing::TestWithParam<EndingCase> {};

TEST_P(PromptEndingTest, LeavesTheTerminalAsItWas) {
  const EndingCase& c = GetParam();
  ScratchDirectory dir;
  PtySession::Options run;
  // The shell outlives the keys that signal the whole foreground group; kesta gets them with
  // their default actions, as a caught signal is not inherited.
  const std::string shell =
      "trap true INT QUIT; stty -a > before.txt; \"$1\" --prompt --simulate --panel off; "
      "echo $? > status.txt; stty -a > after.txt; echo ended";
  run.argv = {"/bin/sh", "-c", shell, "sh", KESTA_BINARY};
  run.working_directory = dir.path().string();
  run.environment = {"XDG_STATE_HOME=" + (dir.path() / "state").string()};
  PtySession session(run);
  // Typed once the line editor has the terminal: its switch would drop what came before.
  ASSERT_TRUE(session.wait_until([&] {
    return session.screen_text().find("kesta> ") != std::string::npos &&
           (session.terminal_modes().c_lflag & ICANON) == 0;
  })) << session.screen_text();
  session.type(c.typed);
  if (c.signal != 0) {
    // The command typed has been taken when the next prompt shows.
    if (*c.typed != '\0') {
      ASSERT_TRUE(session.wait_until([&] {
        return session.screen_text().find("kesta> ", session.screen_text().find("kesta> ") + 1) !=
               std::string::npos;
      })) << session.screen_text();
    }
    const pid_t kesta = first_child(session.pid());
    ASSERT_GT(kesta, 0);
    ASSERT_EQ(::kill(kesta, c.signal), 0);
  }
  if (c.taken) {
    // The editor has the line once it has echoed its end; a Ctrl+C sooner would discard the
    // line unread, as the terminal does with what waits when it signals.
    ASSERT_TRUE(session.wait_until([&] {
      return session.row_text(session.cursor_row() - 1).starts_with("kesta> wait");
    })) << session.screen_text();
  }
  session.type(c.then);
  ASSERT_TRUE(session.wait_for_text("ended")) << session.screen_text();
  EXPECT_EQ(read_file_bytes(dir.path() / "status.txt"), std::to_string(c.status) + "\n")
      << session.screen_text();
  const std::string before = read_file_bytes(dir.path() / "before.txt");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(read_file_bytes(dir.path() / "after.txt"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PromptEndingTest,
    testing::Values(EndingCase{"CtrlD", "", 0, "\x04", 0},
                    EndingCase{"Sigquit", "ETX\r", SIGQUIT, "", 128 + SIGQUIT},
                    EndingCase{"Sigusr1", "ETX\r", SIGUSR1, "", 128 + SIGUSR1},
                    EndingCase{"Sigterm", "", SIGTERM, "", 128 + SIGTERM},
                    // Pasted binary: a Ctrl+\ amid other bytes is SIGQUIT, as in any shell.
                    EndingCase{"PastedCtrlBackslash", "text a\x1c\x01\x7f\x1b[Zb\r", 0, "",
                               128 + SIGQUIT},
                    // A wait of an hour at the prompt, broken off at once.
                    EndingCase{"CtrlCInAWait", "wait 3600s\r", 0, "\x03", 130, true}),
    [](const testing::TestParamInfo<EndingCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kesta
