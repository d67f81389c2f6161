#include "sim/trace/trace_script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/sim/whole_trace.h"

namespace pl790 {
namespace {

std::vector<std::string> script_lines(const std::string& body, bool cts_used = false) {
  const auto parsed = parse_trace(std::string("# kesta 0.1.0 simulated 9600 8N1 cts=") +
                                  (cts_used ? "yes" : "no") + " 2026-12-24T09:00:00Z\n" + body);
  if (const auto* e = std::get_if<TraceError>(&parsed)) {
    ADD_FAILURE() << e->line << ": " << e->message;
    return {};
  }
  std::vector<std::string> lines;
  std::istringstream in(trace_script(std::get<Trace>(parsed), cts_used));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("#")) lines.push_back(line);
  }
  return lines;
}

TEST(TraceScriptTest, EachSendIsWrittenAsTheCommandThatSendsIt) {
  const struct {
    const char* trace;
    std::vector<std::string> script;
  } cases[] = {
      {"0.000 TX \\x03\n", {"ETX"}},
      {"0.000 TX \\x03\\x0d\n", {"line \\x03"}},
      {"0.000 TX \\x0d\n", {"line"}},
      {"0.000 TX  two  \\x0d\n", {"line  two \\x20"}},
      {"0.000 TX line \\\\\n", {"text line \\\\"}},
      {"0.000 TX \\x04\\x0e\\x0f\n", {"text \\x04\\x0e\\x0f"}},
      // A register request that was answered is a read; one that was not is only a line.
      {"0.000 TX ? 7 \\x0d\n0.010 RX 03\\x0d\n", {"read 7"}},
      {"0.000 TX ? 7 \\x0d\n0.010 TX ETX\n", {"line ? 7\\x20", "wait 1", "text ETX"}},
      // An empty send sends nothing, and says nothing.
      {"0.000 TX \n0.000 TX A\n", {"text A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(script_lines(c.trace), c.script) << c.trace;
}

TEST(TraceScriptTest, TheRestAfterASendIsAWaitFromWhenItsBytesWereTaken) {
  // "I 0" leaves at once: the rest is the whole gap. A read rests from its reply on.
  EXPECT_EQ(script_lines("0.000 TX I 0\\x0d\n2.060 TX \\x03\n"),
            (std::vector<std::string>{"line I 0", "wait 206", "ETX"}));
  EXPECT_EQ(script_lines("0.500 TX ? 1 \\x0d\n0.520 RX 080\\x0d\n1.180 TX \\x03\n"),
            (std::vector<std::string>{"wait 50", "read 1", "wait 66", "ETX"}));
  // A rest beyond the hour a script's wait may last is written as waits kesta takes.
  EXPECT_EQ(
      script_lines("0.000 TX I 0\\x0d\n9000.010 TX \\x03\n"),
      (std::vector<std::string>{"line I 0", "wait 360000", "wait 360000", "wait 180001", "ETX"}));
  // 600 bytes fill the queue and the line: the last is taken at the line's refill that takes
  // the 88th byte on, at 50 ms (the line takes 64 bytes at once, then 48 each time it is down
  // to 16), and the next send, called then, is taken at that refill too.
  EXPECT_EQ(
      script_lines("0.000 TX " + std::string(600, 'x') + "\n0.050 TX y\n2.110 TX z\n"),
      (std::vector<std::string>{"text " + std::string(600, 'x'), "text y", "wait 206", "text z"}));
  // Eighty clearings fill the controller's buffer, and CTS holds the last of them and the ETX
  // on the wire for about a second; the queue took them all at once, so the rest is the gap.
  std::string clearings;
  for (int i = 0; i < 80; ++i) clearings += "I 1\\x0d";
  const auto held = script_lines("0.000 TX " + clearings + "\\x03\n2.060 TX \\x04\n", true);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[1], "wait 206");
  EXPECT_EQ(held[2], "EOT");
}

TEST(TraceScriptTest, TheRestBeforeTheClosingLineIsTheLastWait) {
  const struct {
    const char* name;
    std::string trace;
    std::vector<std::string> script;
  } cases[] = {
      {"a last pause", "0.000 TX I 0\\x0d\n2.070 END 0\n", {"line I 0", "wait 207"}},
      // 96 bytes take 0.1 s on the wire, drained by the close: that is no rest.
      {"a close that drains",
       "0.000 TX " + std::string(96, 'x') + "\n0.101 END 0\n",
       {"text " + std::string(96, 'x')}},
      {"a drain, then a pause",
       "0.000 TX " + std::string(96, 'x') + "\n2.160 END 0\n",
       {"text " + std::string(96, 'x'), "wait 206"}},
      // A trace cut short says nothing of how the run ended.
      {"no closing line", "0.000 TX I 0\\x0d\n", {"line I 0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(script_lines(c.trace), c.script) << c.name;
}

TEST(TraceScriptTest, TheModelsCtsCountsOnlyWhereTheRunsOwnTimesAllowIt) {
  const auto clearings = [](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "I 1\\x0d";
    return text;
  };
  const std::string body =
      // The model takes 24 s over 600 clearings, holding CTS low, where the run's wire took
      // them in 2.5 s: the ETX, called once the queue had taken the last of them on the wire
      // alone (at 1.900 s) and taken itself at the line's next refill (1.950 s), shows the
      // model wrong, and the rest after it is the run's.
      "0.000 TX " + clearings(600) + "\n1.901 TX \\x03\n4.011 TX \\x04\n" +
      // Long after, the model's wire free again, 75 clearings fill the controller's buffer:
      // CTS is low when the ETX is called, and the send waits for it before it rests.
      "100.000 TX " + clearings(75) + "\n100.400 TX \\x03\n102.500 TX \\x04\n";
  const auto parsed =
      parse_trace("# kesta 0.1.0 simulated 9600 8N1 cts=yes 2026-12-24T09:00:00Z\n" + body);
  ASSERT_TRUE(std::holds_alternative<Trace>(parsed));
  // Where CTS rises again, as the model's controller says at the call.
  Nanos rise = 0;
  replay_trace(std::get<Trace>(parsed), true, {100'400 * kMillisecond},
               [&](Nanos, const Controller& c) {
                 EXPECT_FALSE(c.cts());
                 rise = c.next_cts_rise();
               });
  ASSERT_GT(rise, 100'900 * kMillisecond);
  const Nanos rest = (102'500 * kMillisecond - rise + 5 * kMillisecond) / (10 * kMillisecond);
  const auto line = [&](int n) { return "line " + clearings(n).substr(0, 7 * n - 4); };
  EXPECT_EQ(script_lines(body, true),
            (std::vector<std::string>{line(600), "ETX", "wait 206", "EOT", "wait 9599", line(75),
                                      "wait 40", "ETX", "wait " + std::to_string(rest), "EOT"}));
}

}  // namespace
}  // namespace pl790
