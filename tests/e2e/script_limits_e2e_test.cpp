// kesta --script as a careless or hostile user would run it: inputs that never end, output
// that cannot be written, a break in a long wait, reads that fail; the real binary each time.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "support/loopback_ports.h"
#include "support/piped_process.h"
#include "support/run_program.h"
#include "support/scratch.h"

#if defined(__SANITIZE_ADDRESS__)
#define KESTA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTA_ADDRESS_SANITIZER 1
#endif
#endif

namespace kesta {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// `command` by the shell in `dir`, with kesta's path as $1.
ProgramRun shell(const fs::path& dir, const std::string& command) {
  return run_program(
      ProgramToRun{{"/bin/sh", "-c", command, "sh", KESTA_BINARY}, dir.string(), {}, ""});
}

ProgramRun kesta(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), KESTA_BINARY);
  return run_program(ProgramToRun{args, dir.string(), {}, ""});
}

// What never ends is refused at once, or read only up to the script's bound: no run may grow
// without limit (a stream of zeros once took 21 GB).
TEST(ScriptLimitsE2eTest, AnInputThatNeverEndsIsRefusedOrCutAtTheBound) {
  ScratchDirectory dir;
  fs::create_directory(dir.path() / "scripts");
  const struct {
    const char* command;
    const char* says;
  } cases[] = {
      {"\"$1\" --simulate --script /dev/zero", "cannot read /dev/zero: it is not a file, a pipe"},
      {"\"$1\" --simulate --script scripts", "cannot read scripts: it is a directory"},
      {"head -c 100000000 /dev/zero | \"$1\" --simulate --script -", "MiB"},
      {"yes 'line I 0' | \"$1\" --simulate --script -", "MiB"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = shell(dir.path(), c.command);
    EXPECT_EQ(run.status, 1) << c.command << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.command << "\n" << run.err;
    EXPECT_LT(run.err.size(), 4096u) << c.command;
    EXPECT_TRUE(run.out.empty()) << c.command;
  }
}

TEST(ScriptLimitsE2eTest, EveryErrorOfAScriptIsReportedAtOnceUpToTheBound) {
  ScratchDirectory dir;
  write_text(dir.path() / "two.kes", "wait 2h\nline ok\nread 300\n");
  const ProgramRun two = kesta(dir.path(), {"--simulate", "--script", "two.kes"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err,
            "kesta: two.kes:1:7: wait takes hundredths of a second (wait 66) or seconds (wait "
            "1.5s), no other unit\n"
            "kesta: two.kes:3:6: read takes a register number from 0 to 255, then expect TEXT or "
            "within TIME (read 7 expect 0BF within 2s)\n");
  std::string many;
  for (int i = 0; i < 500; ++i) many += "\x1b]0;owned\x07\n";
  write_text(dir.path() / "many.kes", many);
  const ProgramRun run = kesta(dir.path(), {"--simulate", "--script", "many.kes"});
  EXPECT_EQ(run.status, 1);
  // The escape sequence reaches the terminal as text, never as itself.
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  EXPECT_NE(run.err.find("kesta: many.kes:20:1: unknown command '\\x1b]0;owned\\x07'"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("many.kes:21:"), std::string::npos);
  EXPECT_NE(run.err.find("kesta: many.kes: stopped after 20 errors\n"), std::string::npos);
}

// The replies are the script's output: lost, they fail the run.
TEST(ScriptLimitsE2eTest, RepliesThatCannotBeWrittenFailTheRun) {
  ScratchDirectory dir;
  write_text(dir.path() / "r.kes", "ETX\nread 18\nread 18\n");
  for (const char* command : {"\"$1\" --simulate --script r.kes > /dev/full",
                              "{ \"$1\" --simulate --script r.kes; echo $? > st; } | true; exit "
                              "$(cat st)"}) {
    const ProgramRun run = shell(dir.path(), command);
    EXPECT_EQ(run.status, 1) << command << "\n" << run.err;
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << command << "\n" << run.err;
  }
}

// A wait of an hour ends at once at SIGINT (no terminal here): were it left to its end, this
// test would wait the hour.
TEST(ScriptLimitsE2eTest, SigintEndsALongWaitAtOnce) {
  ScratchDirectory dir;
  write_text(dir.path() / "w.kes", "ETX\nread 18\nwait 3600s\nline never sent\n");
  PipedProcess run({KESTA_BINARY, "--simulate", "--script", "w.kes", "--trace", "t.txt"},
                   dir.path().string());
  ASSERT_TRUE(run.wait_for_output("Contents of Register", std::chrono::seconds(30))) << run.err();
  run.send_signal(SIGINT);
  const auto end = run.wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(end.has_value()) << "the wait was not broken off";
  EXPECT_EQ(end->code, 130) << run.err();
  EXPECT_NE(run.err().find("*Break*"), std::string::npos) << run.err();
  std::ifstream trace(dir.path() / "t.txt");
  const std::string traced((std::istreambuf_iterator<char>(trace)), {});
  EXPECT_EQ(traced.find("never sent"), std::string::npos);
}

// A far end that closes in a wait of an hour ends the run at once, as a lost device ends a
// send, with what the server said: were the loss seen only at the wait's end, this test would
// wait the hour.
TEST(ScriptLimitsE2eTest, AServerThatClosesInALongWaitEndsTheRunAtOnce) {
  ScratchDirectory dir;
  write_text(dir.path() / "w.kes", "line I 0\nwait 3600s\nline never sent\n");
  OneConnectionPort server;
  PipedProcess run(
      {KESTA_BINARY, "--script", "w.kes", "--summary", "--trace", "t.txt", server.name()},
      dir.path().string());
  ASSERT_TRUE(server.receive("I 0\r")) << run.err();
  server.close_with("going away\r\n");
  const auto end = run.wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(end.has_value()) << "the wait went on after the server had gone";
  EXPECT_EQ(end->code, 1) << run.err();
  const auto reason = run.err().find("kesta: the server at " + server.name() +
                                     " closed the connection (the last line it sent: "
                                     "\"going away\")");
  EXPECT_NE(reason, std::string::npos) << run.err();
  EXPECT_LT(reason, run.err().find("kesta: sent ")) << run.err();
  std::ifstream trace(dir.path() / "t.txt");
  const std::string traced((std::istreambuf_iterator<char>(trace)), {});
  EXPECT_EQ(traced.find("never sent"), std::string::npos);
  EXPECT_NE(traced.find("END 1"), std::string::npos) << traced;
}

// The same for a device that goes away: the simulator's pty, its far end closed.
TEST(ScriptLimitsE2eTest, ADeviceThatGoesAwayInALongWaitEndsTheRunAtOnce) {
  ScratchDirectory dir;
  write_text(dir.path() / "w.kes", "ETX\nread 18\nwait 3600s\nline never sent\n");
  const fs::path link = dir.path() / "pl790";
  PtySession::Options sim_options;
  sim_options.argv = {PL790_SIM_BINARY, "--no-display", "--link", link.string()};
  PtySession sim(sim_options);
  ASSERT_TRUE(sim.wait_until([&] { return fs::exists(link); })) << sim.screen_text();
  PipedProcess run({KESTA_BINARY, "--script", "w.kes", "--summary", link.string()},
                   dir.path().string());
  ASSERT_TRUE(run.wait_for_output("Contents of Register", std::chrono::seconds(30))) << run.err();
  sim.send_signal(SIGTERM);
  ASSERT_TRUE(sim.wait_exit().has_value());
  const auto end = run.wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(end.has_value()) << "the wait went on after the device had gone";
  EXPECT_EQ(end->code, 1) << run.err();
  const auto reason = run.err().find(" went away (unplugged, or its far end closed)");
  EXPECT_NE(reason, std::string::npos) << run.err();
  EXPECT_LT(reason, run.err().find("kesta: sent ")) << run.err();
}

TEST(ScriptLimitsE2eTest, AReadThatFailsNamesItsLineAndItsCommand) {
  ScratchDirectory dir;
  const struct {
    const char* script;
    int status;
    const char* says;
  } cases[] = {
      // The model's code is 79h: an expectation met goes on to the end.
      {"ETX\nread 18 expect 079\n", 0, ""},
      {"ETX\n# the model's code\nread 18 expect 0BF\nline never sent\n", 3,
       "kesta: s.kes:3: register 18: the controller replied 079, expected 0BF ("},
      // At power-on the controller is in text mode and takes the request as text.
      {"read 18 within 0.3s\n", 1,
       "kesta: s.kes:1: read 18 within 0.30s: No reply from the controller (in text mode, as at "
       "power-on and after I 0, the controller takes the request as text: send ETX first; its "
       "commands are in docs/pl790-model.md)\n"},
  };
  for (const auto& c : cases) {
    write_text(dir.path() / "s.kes", c.script);
    const ProgramRun run = kesta(dir.path(), {"--simulate", "--script", "s.kes"});
    EXPECT_EQ(run.status, c.status) << c.script << run.err;
    EXPECT_EQ(run.err.substr(0, std::string(c.says).size()), c.says) << c.script << run.err;
    EXPECT_EQ(run.err.find('\n'), *c.says == '\0' ? std::string::npos : run.err.size() - 1)
        << run.err;
    EXPECT_EQ(run.out.find("never sent"), std::string::npos);
  }
}

// Memory that runs out is a clear error and status 1, never an abort: a script within its bound
// under a limit of the address space that leaves no room for its commands. Its last line is
// wrong, so that a machine where it fits after all says so at once instead of sending it.
TEST(ScriptLimitsE2eTest, MemoryThatRunsOutIsAClearErrorWithStatusOne) {
#ifdef KESTA_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  ScratchDirectory dir;
  std::string big;
  for (int i = 0; i < 270; ++i) big += "text " + std::string(60'000, 'A') + "\n";
  write_text(dir.path() / "big.kes", big + "wiat\n");
  const ProgramRun run =
      shell(dir.path(), "ulimit -v 16000 && exec \"$1\" --simulate --script big.kes");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "kesta: out of memory\n");
}

// --summary and --check work with a script as with the demonstration: every reply judged
// against the model, a failed expectation among the differences, one line at the end.
TEST(ScriptLimitsE2eTest, TheSummaryAndTheCheckCountTheScriptsReads) {
  ScratchDirectory dir;
  write_text(dir.path() / "s.kes", "ETX\nread 18\nread 18 expect 0BF\n");
  const ProgramRun run =
      kesta(dir.path(), {"--simulate", "--script", "s.kes", "--summary", "--check"});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.out,
            "Contents of Register  18  = 079  =  0111 1001\n"
            "Contents of Register  18  = 079  =  0111 1001\n");
  EXPECT_NE(run.err.find("kesta: s.kes:3: register 18: the controller replied 079, expected 0BF"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("kesta: sent 13 bytes, received 8 in "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("; 2 replies checked, 1 differed; exit status 3\n"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace kesta
