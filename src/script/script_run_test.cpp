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

}  // namespace
}  // namespace kesta
