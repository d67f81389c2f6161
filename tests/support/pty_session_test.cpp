/*
 * Drives PtySession with small /bin/sh scripts and checks the screen, keys, signals, environment
 * and exit status it reports. Many scripts print a marker and then block in a read or a sleep, so
 * the test acts only after the script has got that far. Each test builds its own sessions; only
 * the process environment is shared, and the one test that changes it puts LINES away again at
 * once.
 */
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace kesta {
namespace {

PtySession::Options shell(const std::string& script) {
  PtySession::Options options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(PtySessionTest, ReadsTextAttributesAndCursorFromTheScreen) {
  PtySession session(
      shell("printf '\\033[3;5H\\033[1;37mBright\\033[0m plain\\033[31m red\\033[0m'; "
            "printf '\\033[25;75HLAST.'; printf '\\033[12;7H'; read line"));
  ASSERT_TRUE(session.wait_for_text_at(25, 75, "LAST.")) << session.screen_text();
  // Four blanks, "Bright" in columns 5 to 10, " plain" to 16 and " red" to 20 leave 60 blanks of
  // the 80. The cells checked below, 5, 12 and 18, are the first letters of the words.
  EXPECT_EQ(session.row_text(3), "    Bright plain red" + std::string(60, ' '));
  EXPECT_EQ(session.row_text(25).size(), 80u);
  const CellView bright = session.cell(3, 5);
  EXPECT_EQ(bright.text, "B");
  EXPECT_TRUE(bright.bold);
  // Colour code 37 is palette index 7. Bold does not move it into 8..15, so bright() is true here
  // through the bold flag alone.
  EXPECT_EQ(bright.foreground, 7);
  EXPECT_TRUE(bright.bright());
  const CellView plain = session.cell(3, 12);
  EXPECT_FALSE(plain.bold);
  EXPECT_EQ(plain.foreground, -1);
  EXPECT_FALSE(plain.bright());
  EXPECT_EQ(session.cell(3, 18).foreground, 1);
  // The last move may come in a read of its own, after the text.
  EXPECT_TRUE(session.wait_until(
      [&] { return session.cursor_row() == 12 && session.cursor_column() == 7; }))
      << "cursor at " << session.cursor_row() << "," << session.cursor_column();
}

TEST(PtySessionTest, TypedKeysReachTheProgramAndItsExitStatusComesBack) {
  PtySession session(shell("printf 'ready'; read line; printf '<%s>' \"$line\"; exit 3"));
  ASSERT_TRUE(session.wait_for_text("ready"));
  session.type("hello");
  session.press_enter();
  // The terminal echoes the typed word as well; the angle brackets show that the text went through
  // the script.
  ASSERT_TRUE(session.wait_for_text("<hello>")) << session.screen_text();
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code, 3);
}

TEST(PtySessionTest, FunctionKeysAreSentAsAnXtermSendsThem) {
  // od shows the bytes the program receives; the pty is raw so nothing waits for a line end.
  PtySession session(
      shell("stty raw -echo; printf 'ready\\r\\n'; "
            "head -c 8 | od -An -c; exit 0"));
  ASSERT_TRUE(session.wait_for_text("ready"));
  // F1 and F2 send three bytes each, Enter and Backspace one each: the eight that head waits for.
  // Fewer would leave it blocked.
  session.press_f1();
  session.press_f2();
  session.press_enter();
  session.press_backspace();
  ASSERT_TRUE(session.wait_exit().has_value());
  EXPECT_TRUE(session.wait_for_text("033   O   P 033   O   Q  \\r 177")) << session.screen_text();
}

TEST(PtySessionTest, SignalsReachTheChildAndAKillIsReported) {
  // The sleep runs in the background because a shell in `wait` runs its trap at once. Its
  // redirections keep it from holding the terminal open, and the trap kills it.
  PtySession session(
      shell("trap 'printf \"got HUP\"; kill $!; exit 7' HUP; "
            "sleep 100 </dev/null >/dev/null 2>&1 & printf 'ready'; wait"));
  ASSERT_TRUE(session.wait_for_text("ready"));
  session.send_signal(SIGHUP);
  std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 7);
  EXPECT_TRUE(session.wait_for_text("got HUP"));

  // With exec the sleep takes over the shell's process, so the signal hits it directly and no
  // child is left on the terminal.
  PtySession stubborn(shell("printf 'ready'; exec sleep 100"));
  ASSERT_TRUE(stubborn.wait_for_text("ready"));
  stubborn.send_signal(SIGKILL);
  status = stubborn.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(status->exited());
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(PtySessionTest, AProgramOnTheAlternateScreenIsSeenAndItsTextGoesWithIt) {
  PtySession session(
      shell("printf 'primary text'; printf '\\033[?1049h'; printf 'alternate'; "
            "read line; printf '\\033[?1049l'"));
  ASSERT_TRUE(session.wait_for_text("alternate"));
  EXPECT_TRUE(session.on_alternate_screen());
  // A zero time-out pumps once and looks, so checking that text is absent costs no waiting.
  EXPECT_FALSE(session.wait_for_text("primary text", PtySession::Timeout(0)));
  session.press_enter();
  ASSERT_TRUE(session.wait_exit().has_value());
  EXPECT_FALSE(session.on_alternate_screen());
  EXPECT_TRUE(session.wait_for_text("primary text"));
  EXPECT_FALSE(session.wait_for_text("alternate", PtySession::Timeout(0)));
}

TEST(PtySessionTest, CursorVisibilityAndLineModesAreVisible) {
  PtySession session(
      shell("printf '\\033[?25l'; stty -icanon -echo; printf 'hidden'; "
            "head -c 1 >/dev/null; stty icanon echo; printf '\\033[?25h'; "
            "printf 'shown'; read x"));
  // The marker is printed after the cursor and mode changes, so seeing it means both have taken
  // effect.
  ASSERT_TRUE(session.wait_for_text("hidden"));
  EXPECT_FALSE(session.cursor_visible());
  EXPECT_EQ(session.terminal_modes().c_lflag & (ICANON | ECHO), 0u);
  // With ICANON off this single byte reaches head without an Enter.
  session.type("x");
  ASSERT_TRUE(session.wait_for_text("shown"));
  EXPECT_TRUE(session.cursor_visible());
  EXPECT_EQ(session.terminal_modes().c_lflag & (ICANON | ECHO),
            static_cast<tcflag_t>(ICANON | ECHO));
}

TEST(PtySessionTest, EnvironmentSizeAndDirectoryAreTheChildsOwn) {
  PtySession::Options options = shell(
      "printf 'T=%s X=%s L=%s H=%s\\n' \"$TERM\" \"$X\" \"${LINES-none}\" \"${HOME-none}\"; "
      "stty size; pwd");
  // One entry of each kind: a value with a space, a variable that is normally removed but given
  // back, and a bare name that removes HOME.
  options.environment = {"X=forty two", "LINES=99", "HOME"};
  options.rows = 30;
  options.columns = 100;
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  options.working_directory = dir.string();
  PtySession session(options);
  ASSERT_TRUE(session.wait_exit().has_value());
  EXPECT_TRUE(session.wait_for_text("T=xterm X=forty two L=99 H=none")) << session.screen_text();
  EXPECT_TRUE(session.wait_for_text("30 100")) << session.screen_text();
  // The temporary directory may be reached through a symbolic link, while pwd prints the resolved
  // path.
  EXPECT_TRUE(session.wait_for_text(std::filesystem::canonical(dir).string()));
  EXPECT_EQ(session.row_text(30).size(), 100u);

  PtySession::Options other = shell("printf 'T=%s L=%s' \"$TERM\" \"${LINES-none}\"");
  other.environment = {"TERM=vt100"};
  // The session copies the environment in its constructor, so LINES has to be set before it and
  // can be unset straight after.
  setenv("LINES", "12", 1);
  PtySession vt100(other);
  unsetenv("LINES");
  ASSERT_TRUE(vt100.wait_exit().has_value());
  EXPECT_TRUE(vt100.wait_for_text("T=vt100 L=none")) << vt100.screen_text();
}

TEST(PtySessionTest, StandardErrorCanBeKeptOffTheScreen) {
  PtySession::Options options = shell("echo on-screen; echo to-stderr >&2; exit 4");
  options.separate_stderr = true;
  PtySession session(options);
  const std::optional<ExitStatus> status = session.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 4);
  // A pipe has no terminal output processing, so the line ends in a plain "\n" and not "\r\n".
  EXPECT_EQ(session.stderr_text(), "to-stderr\n");
  EXPECT_TRUE(session.wait_for_text("on-screen"));
  EXPECT_FALSE(session.wait_for_text("to-stderr", PtySession::Timeout(0)));
}

TEST(PtySessionTest, TheChildDiesWithTheSession) {
  pid_t pid = 0;
  {
    PtySession session(shell("printf 'ready'; exec sleep 100"));
    ASSERT_TRUE(session.wait_for_text("ready"));
    pid = session.pid();
  }
  // Signal 0 only asks whether the process exists. A killed but unreaped child would still be
  // found, so ESRCH shows that the destructor also waited for it.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace kesta
