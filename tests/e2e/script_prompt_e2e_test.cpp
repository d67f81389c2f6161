// kesta --prompt in a real terminal (a pty read through libvterm): commands typed with line
// editing and history, a wrong one marked and not sent, replies printed, Ctrl+D to end.
#include <gtest/gtest.h>

#include "sim/trace/trace_file.h"
#include "support/pty_session.h"
#include "support/scratch.h"
#include "testing/sim/whole_trace.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

int rows_starting(const PtySession& s, std::string_view start, int rows = 25) {
  int n = 0;
  for (int r = 1; r <= rows; ++r) n += s.row_text(r).starts_with(start) ? 1 : 0;
  return n;
}

TEST(ScriptPromptE2eTest, CommandsTypedWithEditingAndHistoryRunOneByOneUntilCtrlD) {
  ScratchDirectory dir;
  PtySession::Options run;
  run.argv = {KESTA_BINARY, "--prompt", "--simulate", "--cts", "no", "--trace", "t.txt"};
  run.working_directory = dir.path().string();
  run.environment = {"XDG_STATE_HOME=" + (dir.path() / "state").string()};
  PtySession kesta(run);
  const auto prompts = [&](int n) {
    return kesta.wait_until([&] { return rows_starting(kesta, "kesta> ") >= n; });
  };
  ASSERT_TRUE(prompts(1)) << kesta.screen_text();
  kesta.type("ETX\r");
  ASSERT_TRUE(prompts(2)) << kesta.screen_text();
  kesta.type("lien I 0\r");
  ASSERT_TRUE(kesta.wait_for_text("^ unknown command 'lien'")) << kesta.screen_text();
  // The wrong line back from the history (Up), mended at its start: Ctrl+A, four characters
  // off with Ctrl+D (which ends only an empty line), the right word typed in.
  ASSERT_TRUE(prompts(3)) << kesta.screen_text();
  kesta.type("\x1b[A\x01\x04\x04\x04\x04line\r");
  ASSERT_TRUE(prompts(4)) << kesta.screen_text();
  kesta.type("ETX\r");
  ASSERT_TRUE(prompts(5)) << kesta.screen_text();
  kesta.type("read 1\r");
  ASSERT_TRUE(kesta.wait_for_text("Contents of Register  1   = 080  =  1000 0000"))
      << kesta.screen_text();
  ASSERT_TRUE(prompts(6)) << kesta.screen_text();
  kesta.type("\x04");
  const auto end = kesta.wait_exit();
  ASSERT_TRUE(end && end->exited()) << kesta.screen_text();
  EXPECT_EQ(end->code, 0);
  auto trace = pl790::parse_trace(read_file_bytes(dir.path() / "t.txt"));
  ASSERT_TRUE(std::holds_alternative<pl790::Trace>(trace));
  std::vector<std::string> sent;
  for (const auto& r : std::get<pl790::Trace>(trace).records) {
    if (r.direction == pl790::TraceRecord::Direction::kTx) sent.push_back(r.bytes);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"\x03", "I 0\r", "\x03", "? 1 \r"}));
}

TEST(ScriptPromptE2eTest, WithSimulateTheDisplayStandsAboveThePromptAndFollowsWhatIsSent) {
  ScratchDirectory dir;
  PtySession::Options run;
  run.argv = {KESTA_BINARY, "--prompt", "--simulate"};
  run.working_directory = dir.path().string();
  run.environment = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                     "XDG_STATE_HOME=" + (dir.path() / "state").string()};
  run.rows = 45;
  run.columns = 130;
  PtySession kesta(run);
  ASSERT_TRUE(kesta.wait_for_text_at(1, 1, "┌─ PL790 (simulated) ")) << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_until([&] { return rows_starting(kesta, "kesta> ", 45) == 1; }))
      << kesta.screen_text();
  kesta.type("EOT\r");
  kesta.type("text Hi\r");
  // The status line under the frame counts the three bytes, while the prompt waits below.
  ASSERT_TRUE(kesta.wait_for_text_at(19, 1, "text mode | scrolling | received 3 "))
      << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_until([&] { return rows_starting(kesta, "kesta> ", 45) == 3; }))
      << kesta.screen_text();
  // More replies than the rows under the panel hold: they scroll there, never into the panel
  // or the blank row under it.
  std::string reads = "ETX\r";
  for (int i = 0; i < 30; ++i) reads += "read 1\r";
  kesta.type(reads);
  ASSERT_TRUE(kesta.wait_for_text_at(19, 1, "command mode | scrolling | received 154 "))
      << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_until([&] {
    return rows_starting(kesta, "Contents of Register", 45) >= 12;
  })) << kesta.screen_text();
  EXPECT_EQ(kesta.row_text(1).substr(0, 3), "┌");
  EXPECT_EQ(kesta.row_text(20), std::string(130, ' ')) << kesta.screen_text();
  kesta.type("\x04");
  const auto end = kesta.wait_exit();
  ASSERT_TRUE(end && end->exited()) << kesta.screen_text();
  EXPECT_EQ(end->code, 0);
}

// A read that fails (no reply in text mode, a reply not the one expected) is told, and the
// prompt stays with the link open.
TEST(ScriptPromptE2eTest, AFailedReadIsToldAndThePromptStays) {
  ScratchDirectory dir;
  PtySession::Options run;
  run.argv = {KESTA_BINARY, "--prompt", "--simulate"};
  run.working_directory = dir.path().string();
  run.environment = {"XDG_STATE_HOME=" + (dir.path() / "state").string()};
  PtySession kesta(run);
  ASSERT_TRUE(kesta.wait_for_text("kesta> ")) << kesta.screen_text();
  kesta.type("read 18 within 0.2s\r");
  ASSERT_TRUE(
      kesta.wait_for_text("register 18: no reply in time (text mode takes it as text: send ETX "
                          "first)"))
      << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_until([&] { return rows_starting(kesta, "kesta> ") >= 2; }));
  kesta.type("ETX\r");
  ASSERT_TRUE(kesta.wait_until([&] { return rows_starting(kesta, "kesta> ") >= 3; }));
  kesta.type("read 18 expect 07A\r");
  ASSERT_TRUE(kesta.wait_for_text("register 18: the controller replied 079, expected 07A"))
      << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_until([&] { return rows_starting(kesta, "kesta> ") >= 4; }));
  kesta.type("read 18 expect 079\r");
  ASSERT_TRUE(kesta.wait_until([&] { return rows_starting(kesta, "kesta> ") >= 5; }));
  kesta.type("\x04");
  const auto end = kesta.wait_exit();
  ASSERT_TRUE(end && end->exited()) << kesta.screen_text();
  EXPECT_EQ(end->code, 0);
  EXPECT_EQ(kesta.screen_text().find("register 18: the controller replied 079, expected 079"),
            std::string::npos);
}

// The commands typed are there again in the next session (Up), kept where such files go.
TEST(ScriptPromptE2eTest, TheHistoryIsKeptBetweenSessions) {
  ScratchDirectory dir;
  PtySession::Options run;
  run.argv = {KESTA_BINARY, "--prompt", "--simulate"};
  run.working_directory = dir.path().string();
  // No XDG_STATE_HOME: the home's .local/state.
  run.environment = {"XDG_STATE_HOME", "HOME=" + dir.path().string()};
  {
    PtySession first(run);
    ASSERT_TRUE(first.wait_for_text("kesta> ")) << first.screen_text();
    first.type("ETX\r");
    ASSERT_TRUE(first.wait_until([&] { return rows_starting(first, "kesta> ") >= 2; }));
    first.type("read 18 expect 079\r");
    ASSERT_TRUE(first.wait_for_text("Contents of Register  18  = 079")) << first.screen_text();
    ASSERT_TRUE(first.wait_until([&] { return rows_starting(first, "kesta> ") >= 3; }));
    first.type("\x04");
    const auto end = first.wait_exit();
    ASSERT_TRUE(end && end->exited() && end->code == 0) << first.screen_text();
  }
  EXPECT_EQ(read_file_bytes(dir.path() / ".local" / "state" / "kesta" / "history"),
            "ETX\nread 18 expect 079\n");
  PtySession second(run);
  ASSERT_TRUE(second.wait_for_text("kesta> ")) << second.screen_text();
  second.type("\x1b[A\x1b[A");
  ASSERT_TRUE(second.wait_for_text("kesta> ETX")) << second.screen_text();
  second.type("\r");
  ASSERT_TRUE(second.wait_until([&] { return rows_starting(second, "kesta> ") >= 2; }));
  // Back past the ETX just entered, to the read of the session before.
  second.type("\x1b[A\x1b[A\r");
  ASSERT_TRUE(second.wait_for_text("Contents of Register  18  = 079")) << second.screen_text();
  second.type("\x04");
  EXPECT_TRUE(second.wait_exit().has_value());
}

}  // namespace
}  // namespace kesta
