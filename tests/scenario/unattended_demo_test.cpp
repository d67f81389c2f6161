// Unattended runs of the whole demonstration in the virtual world: the auto operator against a
// person at the keyboard, the operator's own keys during an auto run, and --repeat.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/auto_operator.h"
#include "app/controller_peer.h"
#include "app/options.h"
#include "sections/sections.h"
#include "support/expected_traffic.h"
#include "testing/unattended_bench.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kDataDir = std::filesystem::path(KESTA_SOURCE_DIR) / "data";
constexpr Key kF2{KeyCode::kF2, 0};

// The answers kesta takes from these arguments.
AutoAnswers answers_of(const std::vector<std::string>& args) {
  auto parsed = parse_options(args);
  EXPECT_TRUE(std::holds_alternative<Options>(parsed));
  auto answers = auto_answers(std::get<Options>(parsed));
  EXPECT_TRUE(answers.has_value());
  return answers.value_or(AutoAnswers{});
}

// A person at the keyboard of a world whose wire ends in the software PL790.
class HandRun {
 public:
  HandRun() {
    world.wire.forward_to(&controller);
    add_shipped_pictures(world.files, kDataDir);
  }
  // F2 exactly `after` from the moment the scroll and wrap test's title is first seen.
  void press_f2_in_scroll_test(Duration after) {
    auto seen = std::make_shared<bool>(false);
    world.terminal.press_when(
        [this, after, seen] {
          if (!*seen &&
              world.row(10).find("Test PL790 Scroll/Wrap Functions") != std::string::npos) {
            *seen = true;
            world.terminal.press_at(world.clock.now() + after, kF2);
          }
          return false;
        },
        kF2);
  }
  ControllerPeer controller;
  VirtualWorld world;
};

// Counts the reply bytes that reach the PC.
class ReceivedBytes final : public TrafficObserver {
 public:
  void on_send(Instant, Form, std::string_view) override {}
  void on_receive(Instant, std::uint8_t) override { ++count; }
  std::uint64_t count = 0;
};

std::vector<Instant> times_of(const TrafficLog& log) {
  std::vector<Instant> t;
  for (const LogEntry& e : log.entries()) t.push_back(e.at);
  return t;
}

std::size_t count_of(const std::vector<std::string>& script, const std::string& entry) {
  return static_cast<std::size_t>(std::count(script.begin(), script.end(), entry));
}

class AutoRunTest : public testing::TestWithParam<std::tuple<bool, int>> {};

// kesta --simulate --cts yes|no --auto=S --range 0,3 --scroll-seconds 5, against a person who
// types the same answers at the same moments.
TEST_P(AutoRunTest, TheAutoOperatorRunsTheWholeDemonstrationWithTheTrafficOfAHandDrivenRun) {
  const auto [cts_used, delay_seconds] = GetParam();
  const Duration delay = std::chrono::seconds(delay_seconds);
  UnattendedBench bench(answers_of({"--simulate", "--cts", cts_used ? "yes" : "no",
                                    "--auto=" + std::to_string(delay_seconds), "--range", "0,3",
                                    "--scroll-seconds", "5"}),
                        kDataDir);
  const UnattendedBench::Run& run = bench.run_once();
  EXPECT_EQ(run.result.end.status, 0);

  HandRun hand;
  hand.world.terminal.answer(cts_used ? "Y" : "N");
  for (int i = 0; i < 5; ++i) hand.world.terminal.answer_after(delay, "");
  hand.world.terminal.answer("0");
  hand.world.terminal.answer("3");
  hand.world.terminal.answer_after(delay, "");
  hand.press_f2_in_scroll_test(5s);
  ReceivedBytes received;
  hand.world.link.add_observer(&received);
  std::vector<Instant> hand_prompt_times;
  hand.world.demo.on_section_end = [&] { hand_prompt_times.push_back(hand.world.clock.now()); };
  auto end = hand.world.run([&] { run_demo(hand.world.demo, demo_sections()); });
  ASSERT_TRUE(end.has_value());
  ASSERT_EQ(end->status, 0);
  ASSERT_EQ(hand.world.terminal.answers_left(), 0u);

  // The same bytes and waits, each at the same moment.
  const std::vector<std::string> script = run.log.script();
  EXPECT_EQ(script, hand.world.log.script());
  EXPECT_EQ(times_of(run.log), times_of(hand.world.log));
  EXPECT_EQ(run.wire.text(), hand.world.wire.text());
  EXPECT_EQ(run.prompt_times, hand_prompt_times);
  // Four viewports, the ending once, nothing lost.
  EXPECT_EQ(count_of(script, "line:/V 3"), 1u);
  EXPECT_EQ(count_of(script, "line:/V 4"), 0u);
  EXPECT_EQ(count_of(script, "line:  THE END"), 1u);
  ASSERT_EQ(run.prompts.size(), 7u);
  EXPECT_EQ(run.prompts[5], "End of LCD6: Viewports.           <F2> to quit");
  EXPECT_EQ(run.last_screen[11], std::string(29, ' ') + " END OF LCD DEMO");
  // The summary's counts are the wire's.
  const RunSummary& summary = run.result.summary;
  EXPECT_EQ(summary.sent, run.wire.bytes().size());
  EXPECT_EQ(summary.received, received.count);
  EXPECT_GE(summary.received, 40u * 2);  // LCD3's forty replies, an item and its end each
  ASSERT_TRUE(summary.display.has_value());
  EXPECT_EQ(summary.display->lost, 0u);
  EXPECT_EQ(summary.display->malformed, 0u);
  EXPECT_EQ(summary.status, 0);
  EXPECT_EQ(summary.time, bench.clock.now() - run.started);
  EXPECT_GT(summary.time, 6 * delay + 5s);
  if (cts_used) {
    EXPECT_GT(summary.longest_cts_wait, Duration{0});
  } else {
    EXPECT_EQ(summary.longest_cts_wait, Duration{0});
  }
}

// The line as kesta --simulate makes it, a FIFO that stops for CTS once the program keeps to
// it, against a line that takes one byte at a time: the same run, nothing lost.
TEST(AutoRunLineTest, OnTheFlowControlledFifoOfTheSimulatedLineTheRunEndsAsOnAPlainLine) {
  for (const bool cts_used : {true, false}) {
    SCOPED_TRACE(cts_used ? "CTS used" : "CTS not used");
    const AutoAnswers answers =
        answers_of({"--simulate", "--cts", cts_used ? "yes" : "no", "--auto=0", "--range", "0,3",
                    "--scroll-seconds", "5"});
    UnattendedBench plain(answers, kDataDir);
    const UnattendedBench::Run& expected = plain.run_once();
    UnattendedBench fifo(answers, kDataDir);
    fifo.fifo_bytes = kFlowControlledFifoBytes;
    fifo.can_stop_for_cts = true;
    const UnattendedBench::Run& run = fifo.run_once();
    EXPECT_EQ(run.result.end.status, 0);
    EXPECT_EQ(run.prompts, expected.prompts);
    EXPECT_EQ(run.last_screen, expected.last_screen);
    ASSERT_TRUE(run.result.summary.display.has_value());
    EXPECT_EQ(run.result.summary.display->lost, 0u);
    EXPECT_EQ(run.result.summary.display->malformed, 0u);
    // The same sends up to the scroll test, whose length is in time, and the same ending.
    ASSERT_EQ(run.prompt_entries.size(), 7u);
    const std::vector<std::string> sent = run.log.script(), expected_sent = expected.log.script();
    const auto upto = static_cast<std::ptrdiff_t>(run.prompt_entries[5]);
    EXPECT_EQ(run.prompt_entries[5], expected.prompt_entries[5]);
    EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + upto, expected_sent.begin()));
    const std::string& text = expected.wire.text();
    const std::string ending = text.substr(text.rfind("\x03V 0\r"));
    EXPECT_TRUE(run.wire.text().ends_with(ending));
    EXPECT_EQ(run.result.summary.longest_cts_wait > Duration{0}, cts_used);
  }
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, AutoRunTest,
                         testing::Combine(testing::Bool(), testing::Values(0, 1)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param) ? "WithCts" : "WithoutCts") +
                                  "Auto" + std::to_string(std::get<1>(test.param));
                         });

}  // namespace
}  // namespace kesta

namespace kesta {
namespace {

// The moment the scroll and wrap test's title first stands on the screen of the bench's run.
std::shared_ptr<Instant> watch_for_scroll_test(UnattendedBench& bench,
                                               const std::function<void(Instant)>& then = {}) {
  auto seen = std::make_shared<Instant>(kNever);
  bench.terminal.press_when(
      [&bench, seen, then] {
        const UnattendedBench::Run* run = bench.runs.empty() ? nullptr : bench.runs.back().get();
        if (*seen == kNever && run && run->console &&
            run->console->screen().row_text(10).find("Test PL790 Scroll/Wrap Functions") !=
                std::string::npos) {
          *seen = bench.clock.now();
          if (then) then(*seen);
        }
        return false;
      },
      kF2);
  return seen;
}

// The log's script from the first entry at or after `from`.
std::vector<std::string> script_since(const TrafficLog& log, Instant from) {
  std::size_t i = 0;
  while (i < log.entries().size() && log.entries()[i].at < from) ++i;
  return log.script_from(i);
}

TEST(AutoOperatorKeysTest, AnF2FromTheOperatorAtAPromptEndsTheRunThereWithoutTheWait) {
  UnattendedBench bench(answers_of({"--cts", "yes", "--auto=3"}), kDataDir);
  bench.terminal.press_when(
      [&] { return !bench.runs.empty() && bench.runs.back()->prompts.size() == 2; }, kF2);
  const UnattendedBench::Run& run = bench.run_once();
  EXPECT_EQ(run.result.end.status, 0);
  // LCD2's prompt, then the ending's own snapshot.
  ASSERT_EQ(run.prompts.size(), 3u);
  EXPECT_EQ(run.prompts[1], "End of LCD2: Large Fonts.         <F2> to quit");
  EXPECT_THAT(run.log.script_from(run.prompt_entries[1]),
              testing::ElementsAreArray(ending_script(true)));
  // The Enter that completes the line came with the F2, not three seconds later.
  ASSERT_GT(run.log.entries().size(), run.prompt_entries[1]);
  EXPECT_EQ(run.log.entries()[run.prompt_entries[1]].at, run.prompt_times[1]);
  // LCD1's prompt did wait its three seconds.
  EXPECT_EQ(run.log.entries()[run.prompt_entries[0]].at, run.prompt_times[0] + 3s);
}

TEST(AutoOperatorKeysTest, AnF2FromTheOperatorInTheScrollTestEndsItAtOnceAndNoSwitchFollows) {
  UnattendedBench bench(answers_of({"--cts", "yes", "--auto=0", "--range", "0,0",
                                    "--scroll-seconds", "30", "--switch-seconds", "0.5"}),
                        kDataDir);
  Instant pressed = kNever;
  const auto shown = watch_for_scroll_test(bench, [&](Instant at) {
    pressed = at + 3200ms;
    bench.terminal.press_at(pressed, kF2);
  });
  const UnattendedBench::Run& run = bench.run_once();
  EXPECT_EQ(run.result.end.status, 0);
  ASSERT_NE(*shown, kNever);
  // The auto operator's six switches (four of them in the test's first pause), the test's own
  // first command, then the operator's F2 and nothing but the ending.
  const std::vector<std::string> scroll_test = script_since(run.log, *shown);
  EXPECT_EQ(count_of(scroll_test, "line:M 0,06h"), 3u);
  EXPECT_EQ(count_of(scroll_test, "line:M 0,07h"), 4u);
  EXPECT_THAT(script_since(run.log, pressed), testing::ElementsAreArray(ending_script(true)));
  EXPECT_LT(run.started + run.result.summary.time - pressed, 10s);
}

TEST(AutoOperatorKeysTest, F1EveryGivenSecondsSwitchesTheScrollTestUntilTheF2) {
  UnattendedBench bench(answers_of({"--cts", "yes", "--auto=0", "--range", "0,0",
                                    "--scroll-seconds", "3.5", "--switch-seconds", "1"}),
                        kDataDir);
  const auto shown = watch_for_scroll_test(bench);
  const UnattendedBench::Run& run = bench.run_once();
  EXPECT_EQ(run.result.end.status, 0);
  const std::vector<std::string> scroll_test = script_since(run.log, *shown);
  // Wrapping at 1 s and 3 s, scrolling again at 2 s.
  EXPECT_EQ(count_of(scroll_test, "line:M 0,06h"), 2u);
  EXPECT_EQ(count_of(scroll_test, "line:M 0,07h"), 2u);
  const std::vector<std::string> ending = ending_script(true);
  ASSERT_GE(scroll_test.size(), ending.size());
  EXPECT_EQ(std::vector<std::string>(scroll_test.end() - static_cast<long>(ending.size()),
                                     scroll_test.end()),
            ending);
}

TEST(RepeatTest, EveryRunOpensTheLinkAfreshAndSendsTheSameTraffic) {
  UnattendedBench bench(answers_of({"--simulate", "--cts", "no", "--auto=0", "--range", "0,1",
                                    "--scroll-seconds", "2", "--repeat", "2"}),
                        kDataDir);
  const ProgramEnd end = bench.run_repeatedly(2);
  EXPECT_EQ(end.status, 0);
  ASSERT_EQ(bench.runs.size(), 2u);
  ASSERT_EQ(bench.summaries.size(), 2u);
  for (const auto& run : bench.runs) {
    EXPECT_EQ(run->result.end.status, 0);
    // DTR up once at the open, down once at the close, each run on its own line.
    const auto& changes = run->line.line_changes();
    ASSERT_EQ(
        std::count_if(changes.begin(), changes.end(), [](const LineChange& c) { return c.dtr; }),
        1);
    EXPECT_FALSE(changes.back().dtr);
    EXPECT_EQ(run->prompts.size(), 7u);
    EXPECT_EQ(run->controller.controller().stats().received, run->wire.bytes().size());
  }
  EXPECT_GE(bench.runs[1]->line.line_changes().front().at,
            bench.runs[0]->line.line_changes().back().at);
  EXPECT_EQ(bench.runs[0]->log.script(), bench.runs[1]->log.script());
  EXPECT_EQ(bench.summaries[0].sent, bench.summaries[1].sent);
  EXPECT_EQ(bench.summaries[1].status, 0);
}

TEST(RepeatTest, AFatalErrorEndsTheRunsWithItsUsualEndingAndStatus) {
  UnattendedBench bench(answers_of({"--simulate", "--cts", "yes", "--auto=0", "--range", "0,0",
                                    "--scroll-seconds", "1", "--repeat", "3"}),
                        kDataDir);
  // Someone is at the terminal, so the ending waits for a key, which the auto operator gives.
  bench.terminal.set_interactive(true);
  const ProgramEnd end = bench.run_repeatedly(3, [](UnattendedBench::Run& run, int n) {
    if (n == 2) run.line.make_unavailable("no such port");
  });
  EXPECT_EQ(end.status, kExitFatal);
  EXPECT_EQ(end.note, "no such port");
  ASSERT_EQ(bench.runs.size(), 2u);
  ASSERT_EQ(bench.summaries.size(), 2u);
  EXPECT_EQ(bench.summaries[0].status, 0);
  EXPECT_EQ(bench.summaries[1].status, kExitFatal);
  EXPECT_EQ(bench.summaries[1].sent, 0u);
  const auto& screen = bench.runs[1]->last_screen;
  EXPECT_EQ(screen[9], std::string(29, ' ') + "PL790 Demo on LCD");
  EXPECT_NE(
      std::find_if(screen.begin(), screen.end(),
                   [](const std::string& row) {
                     return row.starts_with("Device unavailable in module KESTA    at address ");
                   }),
      screen.end());
  // The key came once the message could have been read.
  EXPECT_GE(bench.summaries[1].time, 1s);
  EXPECT_LT(bench.summaries[1].time, 1100ms);
}

}  // namespace
}  // namespace kesta
