#include "script/script_run.h"

#include <gtest/gtest.h>

#include "sections/lcd3_using_registers.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

// A read prints the row LCD3 puts on the screen for the same register and reply.
TEST(ScriptRunTest, AReadsRowIsTheRowLcd3Shows) {
  const struct {
    int reg;
    const char* reply;
  } cases[] = {{1, "0BF"}, {7, "03"}, {12, "x"}, {19, ""}, {3, "0a5 and more"}};
  for (const auto& c : cases) {
    VirtualWorld world;
    RegisterTables tables;
    tables.register_reply[c.reg] = c.reply;
    reply_to_bits(tables, c.reg);
    world.run([&] { show_register_row(world.console, tables, c.reg); });
    const std::string row = world.trimmed_row(c.reg + 2);
    EXPECT_EQ(row.substr(9), register_row_text(c.reg, c.reply)) << c.reg;
  }
}

TEST(ScriptRunTest, EachCommandGoesOutThroughTheLinkAndTheWaits) {
  VirtualWorld world;
  ScriptRunner runner(world.link, world.waits, [](const std::string&) {});
  ScriptCommand line, text, byte, wait;
  line.bytes = "I 0";
  text.kind = ScriptCommand::Kind::kText;
  text.bytes = " a ";
  byte.kind = ScriptCommand::Kind::kByte;
  byte.bytes = "\x0e";
  wait.kind = ScriptCommand::Kind::kWait;
  wait.hundredths = 3;
  world.run([&] {
    world.open(false);
    for (const ScriptCommand& c : {line, wait, text, byte}) runner.run(c);
  });
  EXPECT_EQ(world.log.script(),
            (std::vector<std::string>{"line:I 0", "wait:3", "text: a ", "byte:<SO>"}));
  // A wait of 3 hundredths lasts 3, not the pauses' 3 + 6.
  const LogEntry& w = world.log.entries()[1];
  EXPECT_EQ(w.end - w.at, std::chrono::milliseconds(30));
}

// A read that no reply answers (the controller busy after "I 0", or not there) ends the
// program as the link's other failures do, once the reply time has passed; the
// demonstration's own reads keep waiting for as long as it takes.
TEST(ScriptRunTest, AReadWithNoReplyEndsWithAFatalErrorAfterTheReplyTime) {
  VirtualWorld world;
  std::vector<std::string> printed;
  ScriptRunner runner(world.link, world.waits,
                      [&](const std::string& row) { printed.push_back(row); });
  ScriptCommand read;
  read.kind = ScriptCommand::Kind::kRead;
  read.reg = 3;
  std::optional<Instant> asked, shown;
  world.terminal.press_when(
      [&] {
        if (!shown && !world.trimmed_row(2).empty()) shown = world.clock.now();
        return false;
      },
      Key::character('x'));
  const std::optional<ProgramEnd> end = world.run([&] {
    world.open(false);
    asked = world.clock.now();
    runner.run(read);
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitFatal);
  EXPECT_TRUE(printed.empty());
  EXPECT_EQ(world.trimmed_row(2).substr(0, 31), "No reply from the controller in");
  ASSERT_TRUE(asked && shown);
  EXPECT_EQ(*shown - *asked, ScriptRunner::kReplyTime);
  // The request went out whole before the read gave up.
  EXPECT_EQ(world.wire.text(), "? 3 \r");
}

ScriptCommand read_of(int reg, std::optional<std::string> expect = {}, int within = 0) {
  ScriptCommand read;
  read.kind = ScriptCommand::Kind::kRead;
  read.reg = reg;
  read.line = 9;
  read.expect = std::move(expect);
  read.within = within;
  return read;
}

// An expectation judges the reply item as it came, and the read that fails it is told with
// its line, register, reply and what was expected; the row is printed either way.
TEST(ScriptRunTest, AReadThatExpectsJudgesTheReplyItem) {
  const struct {
    const char* reply;
    std::optional<std::string> expect;
    bool fails;
  } cases[] = {
      {"0BF\r", "0BF", false}, {"0BF,", "0BF", false}, {"0BF\r", "0bf", true},
      {"0BF\r", "0BF0", true}, {"\r", "0", true},      {"0FF\r", std::nullopt, false},
  };
  for (const auto& c : cases) {
    VirtualWorld world;
    world.wire.reply_to_requests({c.reply});
    std::vector<std::string> printed;
    ScriptRunner runner(world.link, world.waits,
                        [&](const std::string& row) { printed.push_back(row); });
    std::optional<FailedRead> failed;
    const ScriptCommand read = read_of(4, c.expect);
    ASSERT_FALSE(world.run([&] {
      world.open(false);
      failed = runner.run(read);
    }));
    EXPECT_EQ(printed.size(), 1u) << c.reply;
    ASSERT_EQ(failed.has_value(), c.fails) << c.reply;
    if (failed) {
      EXPECT_EQ(failed->line, 9);
      EXPECT_EQ(failed->reg, 4);
      EXPECT_EQ(failed->expected, *c.expect);
      EXPECT_FALSE(failed->late);
    }
  }
}

TEST(ScriptRunTest, AFailedReadStopsTheScriptThere) {
  VirtualWorld world;
  world.wire.reply_to_requests({"01\r", "02\r"});
  ScriptRunner runner(world.link, world.waits, [](const std::string&) {});
  ScriptCommand after;
  after.bytes = "never";
  const std::vector<ScriptCommand> script{read_of(1, "01"), read_of(2, "07"), after};
  std::optional<FailedRead> failed;
  ASSERT_FALSE(world.run([&] {
    world.open(false);
    failed = runner.run(script);
  }));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed_read_text(*failed), "register 2: the controller replied 02, expected 07");
  EXPECT_EQ(world.wire.text(), "? 1 \r? 2 \r");
}

// A reply from the far end reaches the user's terminal escaped, never as control bytes.
TEST(ScriptRunTest, AReplyIsPrintedEscapedAndCut) {
  VirtualWorld world;
  world.wire.reply_to_requests({"\x1b[2J" + std::string(400, 'A') + "\r"});
  std::string printed;
  ScriptRunner runner(world.link, world.waits, [&](const std::string& row) { printed = row; });
  ASSERT_FALSE(world.run([&] {
    world.open(false);
    runner.run(read_of(3));
  }));
  EXPECT_NE(printed.find("\\x1b[2JAAA"), std::string::npos) << printed;
  EXPECT_EQ(printed.find('\x1b'), std::string::npos);
  EXPECT_LT(printed.size(), 300u);
}

// `within` sets the reply time; where a late reply fails only the command (the prompt), the
// program goes on and the link still works.
TEST(ScriptRunTest, WithinSetsTheReplyTimeAndALateReplyCanFailOnlyTheCommand) {
  for (const bool command_only : {false, true}) {
    VirtualWorld world;
    std::optional<FailedRead> failed;
    ScriptRunner runner(world.link, world.waits, [](const std::string&) {});
    runner.set_late_reply_fails_command(command_only);
    Instant asked{}, ended{};
    ScriptCommand line;
    line.bytes = "still here";
    const std::optional<ProgramEnd> end = world.run([&] {
      world.open(false);
      asked = world.clock.now();
      failed = runner.run(read_of(5, {}, 150));
      ended = world.clock.now();
      runner.run(line);
      world.link.close_link();
    });
    if (command_only) {
      ASSERT_FALSE(end.has_value());
      ASSERT_TRUE(failed && failed->late);
      EXPECT_EQ(ended - asked, std::chrono::milliseconds(1500));
      EXPECT_EQ(world.wire.text(), "? 5 \rstill here\r");
    } else {
      ASSERT_TRUE(end.has_value());
      EXPECT_EQ(end->status, kExitFatal);
      EXPECT_EQ(world.console.fatal_message(), ScriptRunner::kNoReply);
      EXPECT_EQ(world.wire.text(), "? 5 \r");
    }
  }
}

// A script's wait may last an hour: Ctrl+C ends it at once, where the demonstration's pauses
// leave the break for the next send.
TEST(ScriptRunTest, CtrlCEndsAScriptsWaitAtOnce) {
  VirtualWorld world;
  ScriptRunner runner(world.link, world.waits, [](const std::string&) {});
  ScriptCommand wait;
  wait.kind = ScriptCommand::Kind::kWait;
  wait.hundredths = kLongestScriptWait;
  Instant started{};
  const std::optional<ProgramEnd> end = world.run([&] {
    world.open(false);
    started = world.clock.now();
    world.terminal.press_at(started + std::chrono::seconds(3), Key{KeyCode::kBreak, 0});
    runner.run(wait);
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitBreak);
  // The break, then the link closed as every ending closes it.
  EXPECT_GE(world.clock.now() - started, std::chrono::seconds(3));
  EXPECT_LT(world.clock.now() - started, std::chrono::seconds(4));
}

}  // namespace
}  // namespace kesta
