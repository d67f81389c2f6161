// --report and --junit: the program's report of its runs, written whole (through a private
// temporary file that then takes the name) at the start, after every run and at the end, so
// that a run killed outright still leaves the report of the runs before it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/demo_session.h"
#include "app/far_end.h"
#include "app/options.h"
#include "app/run_check.h"
#include "judge/run_report.h"

namespace kesta {

class RunReports {
 public:
  // Null without --report, --junit and --keep-going; else the reports written once, saying the
  // program is running, or why one cannot be written, as one line for standard error.
  static std::variant<std::unique_ptr<RunReports>, std::string> open(const Options& options,
                                                                     std::string program);

  RunReports(const Options& options, std::string program);

  // One run has ended: its record joins the report, which is written again. The reason when it
  // could not be.
  std::optional<std::string> add_run(RunRecord run);
  // The program has ended with `status`; the last writing. The reason when it failed.
  std::optional<std::string> finish(int status);
  Report& report() { return report_; }

 private:
  std::optional<std::string> write();

  std::optional<std::string> json_;
  std::optional<std::string> junit_;
  std::optional<std::string> port_;  // the device the reports must never be
  Report report_;
};

// The record of one run of the demonstration, as the reports give it.
RunRecord run_record(const DemoSession::Result& result, const RunCheck& check,
                     const std::string& fatal, std::chrono::system_clock::time_point start);

// "3 runs: 2 passed, 1 failed (run 2: Device I/O error in LCD3 after 41 s)".
std::string runs_line(const Report& report);

}  // namespace kesta
