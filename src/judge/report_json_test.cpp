#include "judge/report_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kesta {
namespace {

using std::chrono::milliseconds;

// Two runs: one that passed, one whose controller answered with bytes no reply holds.
Report two_runs() {
  Report r;
  r.program = "kesta";
  r.version = "1.2.3";
  r.port = "/dev/serial/by-id/usb-\xff\xfe-port0";  // a name that is not UTF-8
  r.answers = {{"cts", "yes"}, {"range", "0,1"}};
  r.runs_asked = 2;
  r.files = {"trace.txt"};
  RunRecord passed;
  passed.start = std::chrono::sys_days{std::chrono::year{2026} / 12 / 24} + std::chrono::hours(9);
  passed.duration = milliseconds(61'250);
  passed.sections = {{"LCD1", milliseconds(10)}, {"LCD2", milliseconds(20'500)}};
  passed.sent = 17000;
  passed.received = 160;
  passed.lost = 0;
  passed.malformed = 0;
  passed.checked = true;
  passed.replies_checked = 40;
  RunRecord failed = passed;
  CheckRecord record;
  record.set_section("LCD3");
  record.add(Difference{"register 2", std::string("0\xff\"\\\n\x01", 6), "080", "LCD3",
                        milliseconds(41'250), ""});
  failed.differed = record.differed();
  failed.differences = record.differences();
  failed.events = {{milliseconds(5), "line cut"}};
  failed.lost.reset();
  failed.status = 3;
  r.runs = {passed, failed};
  r.exit_status = 3;
  r.ended = "check failed";
  return r;
}

TEST(ReportJsonTest, EveryRunWithItsCountsDifferencesAndVerdictParsesBack) {
  const auto doc = nlohmann::json::parse(report_json(two_runs()));
  EXPECT_EQ(doc["program"], "kesta");
  EXPECT_EQ(doc["version"], "1.2.3");
  EXPECT_EQ(doc["port"], "/dev/serial/by-id/usb-\xef\xbf\xbd\xef\xbf\xbd-port0");
  EXPECT_EQ(doc["answers"]["cts"], "yes");
  EXPECT_EQ(doc["files"], nlohmann::json::array({"trace.txt"}));
  EXPECT_EQ(doc["exit_status"], 3);
  EXPECT_EQ(doc["runs_passed"], 1);
  EXPECT_EQ(doc["runs_failed"], 1);
  ASSERT_EQ(doc["runs"].size(), 2u);
  const auto& first = doc["runs"][0];
  EXPECT_EQ(first["start"], "2026-12-24T09:00:00Z");
  EXPECT_DOUBLE_EQ(first["duration_s"], 61.25);
  EXPECT_EQ(first["sections"][1]["section"], "LCD2");
  EXPECT_DOUBLE_EQ(first["sections"][1]["at_s"], 20.5);
  EXPECT_EQ(first["bytes_sent"], 17000);
  EXPECT_EQ(first["bytes_lost"], 0);
  EXPECT_EQ(first["verdict"], "passed");
  EXPECT_TRUE(first["fatal"].is_null());
  const auto& second = doc["runs"][1];
  EXPECT_EQ(second["verdict"], "failed");
  EXPECT_EQ(second["exit_status"], 3);
  EXPECT_TRUE(second["bytes_lost"].is_null());  // not known of a real controller
  EXPECT_EQ(second["replies_differed"], 1);
  const auto& d = second["differences"][0];
  // The reply's bytes as the trace writes them: the document holds text, whatever came.
  EXPECT_EQ(d["reply"], "0\\xff\"\\\\\\x0a\\x01");
  EXPECT_EQ(d["expected"], "080");
  EXPECT_EQ(d["what"], "register 2");
  EXPECT_EQ(d["section"], "LCD3");
  EXPECT_DOUBLE_EQ(d["at_s"], 41.25);
  EXPECT_EQ(second["far_end_events"][0]["what"], "line cut");
}

TEST(ReportJsonTest, AProgramStillRunningSaysSo) {
  Report r = two_runs();
  r.runs.clear();
  r.exit_status.reset();
  const auto doc = nlohmann::json::parse(report_json(r));
  EXPECT_TRUE(doc["exit_status"].is_null());
  EXPECT_EQ(doc["ended"], "running");
  EXPECT_TRUE(doc["runs"].empty());
}

TEST(RunReportTest, TheVerdictAndTheEndingFollowTheStatus) {
  struct Case {
    int status;
    const char* fatal;
    const char* verdict;
    const char* ending;
  };
  const Case cases[] = {
      {0, "", "passed", "normal end"},
      {3, "", "failed", "check failed"},
      {1, "Device I/O error", "error", "fatal error: Device I/O error"},
      {130, "", "interrupted", "Ctrl+C"},
      {143, "", "interrupted", "signal 15 (SIGTERM)"},
  };
  for (const Case& c : cases) {
    RunRecord run;
    run.status = c.status;
    run.fatal = c.fatal;
    EXPECT_EQ(verdict(run), c.verdict) << c.status;
    EXPECT_EQ(ending(run), c.ending) << c.status;
  }
}

}  // namespace
}  // namespace kesta
