#include "app/run_reports.h"

#include <cstdio>

#include "generated/version.h"
#include "judge/report_json.h"
#include "judge/report_junit.h"
#include "outputs/output_file.h"
#include "platform/posix/whole_file.h"

namespace kesta {

namespace {

std::string seconds_text(std::chrono::milliseconds ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(ms.count()) / 1e3);
  return buf;
}

// What the operator was told to answer, as the command line gave it.
std::vector<std::pair<std::string, std::string>> answers_of(const Options& o) {
  std::vector<std::pair<std::string, std::string>> answers;
  if (o.cts_answer) answers.emplace_back("cts", *o.cts_answer ? "yes" : "no");
  if (o.range) answers.emplace_back("range", o.range->start + "," + o.range->end);
  if (o.auto_delay) {
    answers.emplace_back("auto", seconds_text(*o.auto_delay));
    answers.emplace_back("scroll_seconds", seconds_text(o.scroll_time));
    if (o.switch_every) answers.emplace_back("switch_seconds", seconds_text(*o.switch_every));
  }
  if (o.script) answers.emplace_back("script", *o.script);
  return answers;
}

}  // namespace

std::variant<std::unique_ptr<RunReports>, std::string> RunReports::open(const Options& options,
                                                                        std::string program) {
  // --keep-going's last line is made from the runs' records too.
  if (!options.report_file && !options.junit_file && !options.keep_going) {
    return std::unique_ptr<RunReports>();
  }
  auto reports = std::make_unique<RunReports>(options, std::move(program));
  const std::optional<std::string> port =
      options.simulate ? std::nullopt : std::optional<std::string>(options.port);
  for (const auto* path : {&options.report_file, &options.junit_file}) {
    if (!*path) continue;
    if (auto refused = output_refused(**path, port)) return "cannot write the report: " + *refused;
  }
  if (auto failed = reports->write()) return *failed;
  return reports;
}

RunReports::RunReports(const Options& options, std::string program)
    : json_(options.report_file), junit_(options.junit_file) {
  report_.program = std::move(program);
  report_.version = KESTA_VERSION;
  report_.port = options.simulate ? "simulated" : options.port;
  report_.answers = answers_of(options);
  report_.runs_asked = options.repeat;
  if (options.trace_file) report_.files.push_back(*options.trace_file);
}

std::optional<std::string> RunReports::add_run(RunRecord run) {
  report_.runs.push_back(std::move(run));
  return write();
}

std::optional<std::string> RunReports::finish(int status) {
  report_.exit_status = status;
  report_.ended = report_.runs.empty() ? "no run" : ending(report_.runs.back());
  return write();
}

std::optional<std::string> RunReports::write() {
  if (json_) {
    if (auto failed = write_text_whole(*json_, report_json(report_))) {
      return "could not write the report " + *json_ + ": " + *failed;
    }
  }
  if (junit_) {
    if (auto failed = write_text_whole(*junit_, report_junit(report_))) {
      return "could not write the JUnit report " + *junit_ + ": " + *failed;
    }
  }
  return std::nullopt;
}

RunRecord run_record(const DemoSession::Result& result, const RunCheck& check,
                     const std::string& fatal, std::chrono::system_clock::time_point start) {
  RunRecord r;
  r.start = start;
  r.duration = result.summary.time;
  r.sections = check.sections().reached();
  r.sent = result.summary.sent;
  r.received = result.summary.received;
  r.longest_cts_wait = result.summary.longest_cts_wait;
  if (result.summary.display) {
    r.lost = result.summary.display->lost;
    r.malformed = result.summary.display->malformed;
  }
  const CheckRecord& record = check.record();
  r.checked = check.checking();
  r.replies_checked = record.checked();
  r.differed = record.differed();
  r.differences = record.differences();
  r.events = record.events();
  r.fatal = fatal;
  r.status = result.end.status;
  return r;
}

std::string runs_line(const Report& report) {
  std::size_t passed = 0;
  std::string failures;
  for (std::size_t i = 0; i < report.runs.size(); ++i) {
    const RunRecord& run = report.runs[i];
    if (run.status == 0) {
      ++passed;
      continue;
    }
    std::string why = !run.fatal.empty() ? run.fatal
                      : run.differed > 0
                          ? std::to_string(run.differed) +
                                (run.differed == 1 ? " reply" : " replies") + " differed"
                          : ending(run);
    if (!run.sections.empty()) why += " in " + run.sections.back().label;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run.duration).count();
    failures += (failures.empty() ? "" : "; ") + std::string("run ") + std::to_string(i + 1) +
                ": " + why + " after " + std::to_string(seconds) + " s";
  }
  const std::size_t runs = report.runs.size();
  std::string line = std::to_string(runs) + (runs == 1 ? " run: " : " runs: ") +
                     std::to_string(passed) + " passed, " + std::to_string(runs - passed) +
                     " failed";
  if (!failures.empty()) line += " (" + failures + ")";
  return line;
}

}  // namespace kesta
