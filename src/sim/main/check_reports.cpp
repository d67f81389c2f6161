#include "sim/main/check_reports.h"

#include <chrono>
#include <cstdio>

#include "console/program_end.h"
#include "generated/version.h"
#include "judge/report_json.h"
#include "judge/report_junit.h"
#include "judge/run_report.h"
#include "platform/posix/whole_file.h"
#include "trace_format/escape.h"

namespace pl790sim {

namespace {

// The header's date, "2026-12-24T09:00:00Z"; the epoch when it is not of that form.
std::chrono::system_clock::time_point opened_at(const std::string& date) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (std::sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &y, &mo, &d, &h, &mi, &s) != 6) {
    return {};
  }
  const std::chrono::year_month_day day{std::chrono::year{y},
                                        std::chrono::month{static_cast<unsigned>(mo)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  if (!day.ok()) return {};
  return std::chrono::sys_days{day} + std::chrono::hours(h) + std::chrono::minutes(mi) +
         std::chrono::seconds(s);
}

}  // namespace

std::optional<std::string> write_check_reports(const pl790::CheckSummary& s) {
  kesta::Report report;
  report.program = "pl790-sim check";
  report.version = KESTA_VERSION;
  report.port = s.header.port;
  report.answers = {{"cts", s.cts ? "yes" : "no"}};
  report.files = {s.trace};
  kesta::RunRecord run;
  run.demonstration = false;
  run.start = opened_at(s.header.date);
  run.duration = kesta::Duration(s.last);
  run.checked = true;
  run.replies_checked = s.replies;
  run.differed = s.wrong;
  for (const pl790::DecodedEntry& e : s.kept) {
    run.differences.push_back(
        kesta::Difference{e.words, trace_format::escaped(e.read ? e.reply : e.bytes), e.model_reply,
                          "", kesta::Duration(e.at), s.trace + ":" + std::to_string(e.line)});
  }
  run.status = s.wrong > 0 ? kesta::kExitCheckFailed : 0;
  report.runs = {run};
  report.exit_status = s.wrong > 0 ? 1 : 0;
  report.ended = s.wrong > 0 ? "differs" : "agrees";
  if (s.report) {
    if (auto failed = kesta::write_text_whole(*s.report, kesta::report_json(report))) {
      return "cannot write the report " + *s.report + ": " + *failed;
    }
  }
  if (s.junit) {
    if (auto failed = kesta::write_text_whole(*s.junit, kesta::report_junit(report))) {
      return "cannot write the JUnit report " + *s.junit + ": " + *failed;
    }
  }
  return std::nullopt;
}

}  // namespace pl790sim
