// --repeat 3 --keep-going in the test world, judged and reported: a far end that hangs up in the
// second run fails that run with its reason, and the third is made and passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/auto_operator.h"
#include "app/options.h"
#include "app/run_reports.h"
#include "judge/report_json.h"
#include "judge/report_junit.h"
#include "support/junit_reader.h"
#include "testing/unattended_bench.h"

namespace kesta {
namespace {

const std::filesystem::path kDataDir = std::filesystem::path(KESTA_SOURCE_DIR) / "data";

// The software PL790 on a line that the far end hangs up once it has taken `after` bytes: a
// server that closed, an adapter pulled out.
class HangsUp final : public Peer {
 public:
  HangsUp(Peer& controller, SimulatedLine& line, std::size_t after)
      : controller_(controller), line_(line), after_(after) {}
  void attach(LineEnd& line) override { controller_.attach(line); }
  void on_byte(std::uint8_t byte, Instant at) override {
    controller_.on_byte(byte, at);
    if (++taken_ == after_) line_.make_lost();
  }
  void advance(Instant now) override { controller_.advance(now); }
  Instant next_event() override { return controller_.next_event(); }

 private:
  Peer& controller_;
  SimulatedLine& line_;
  std::size_t after_;
  std::size_t taken_ = 0;
};

TEST(KeepGoingTest, AFarEndThatHangsUpFailsItsRunAndTheNextRunsAreMade) {
  const std::vector<std::string> args = {"--simulate", "--check",  "--cts", "yes",
                                         "--auto=0",   "--range",  "0,1",   "--scroll-seconds",
                                         "1",          "--repeat", "3",     "--keep-going"};
  const auto parsed = parse_options(args);
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const Options& options = std::get<Options>(parsed);
  UnattendedBench bench(*auto_answers(options), kDataDir);
  bench.check = true;
  std::unique_ptr<HangsUp> hangs_up;
  const ProgramEnd end = bench.run_repeatedly(
      3,
      [&](UnattendedBench::Run& run, int n) {
        if (n != 2) return;
        // Well into LCD3, after its register reads have begun.
        hangs_up = std::make_unique<HangsUp>(run.controller, run.line, 6000);
        run.wire.forward_to(hangs_up.get());
      },
      options.keep_going);
  EXPECT_EQ(end.status, kExitFatal);
  ASSERT_EQ(bench.runs.size(), 3u);

  RunReports reports(options, "kesta");
  for (const auto& run : bench.runs) reports.add_run(run->record);
  reports.finish(end.status);
  const Report& report = reports.report();
  const RunRecord& second = report.runs[1];
  ASSERT_FALSE(second.sections.empty());
  const std::string where = second.sections.back().label;
  EXPECT_EQ(runs_line(report),
            "3 runs: 2 passed, 1 failed (run 2: Device I/O error in " + where + " after " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(second.duration).count()) +
                " s)");

  const auto doc = nlohmann::json::parse(report_json(report));
  ASSERT_EQ(doc["runs"].size(), 3u);
  EXPECT_EQ(doc["runs"][0]["verdict"], "passed");
  EXPECT_EQ(doc["runs"][1]["verdict"], "error");
  EXPECT_EQ(doc["runs"][1]["fatal"], "Device I/O error");
  EXPECT_EQ(doc["runs"][1]["exit_status"], kExitFatal);
  EXPECT_EQ(doc["runs"][2]["verdict"], "passed");
  EXPECT_EQ(doc["runs"][2]["replies_checked"], 40);
  EXPECT_EQ(doc["runs"][2]["replies_differed"], 0);
  EXPECT_EQ(doc["runs"][2]["sections"].size(), 8u);
  EXPECT_EQ(doc["exit_status"], kExitFatal);
  EXPECT_EQ(doc["runs_failed"], 1);

  const std::string junit = junit_text_as_read(report_junit(report));
  EXPECT_NE(junit.find("suite kesta run 1 8 0 0 "), std::string::npos) << junit;
  EXPECT_NE(junit.find("suite kesta run 3 8 0 0 "), std::string::npos) << junit;
  EXPECT_NE(junit.find("suite kesta run 2 8 1 "), std::string::npos) << junit;
  EXPECT_NE(junit.find("  " + where + " "), std::string::npos);
  EXPECT_NE(junit.find("Failure:fatal error: Device I/O error\n"), std::string::npos) << junit;
}

TEST(KeepGoingTest, WithoutItTheFirstFailedRunEndsThemAndABreakEndsThemEither) {
  struct Case {
    bool keep_going;
    std::vector<int> statuses;
    std::size_t made;
    int status;
  };
  const Case cases[] = {
      {false, {0, 1, 0}, 2, 1}, {true, {0, 1, 3, 0}, 4, 1},   // the first failure's status
      {true, {3, 0}, 2, 3},     {true, {0, 130, 0}, 2, 130},  // Ctrl+C
      {true, {143, 0}, 1, 143},                               // SIGTERM
      {true, {0, 0}, 2, 0},
  };
  for (const Case& c : cases) {
    std::size_t made = 0;
    const ProgramEnd end = run_repeatedly(
        static_cast<int>(c.statuses.size()),
        [&](int n) {
          ++made;
          DemoSession::Result r;
          r.end.status = c.statuses[static_cast<std::size_t>(n - 1)];
          return r;
        },
        [](const RunSummary&, int) {}, c.keep_going);
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(end.status, c.status);
  }
}

}  // namespace
}  // namespace kesta
