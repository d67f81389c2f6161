#include "testing/unattended_bench.h"

#include "app/run_check.h"
#include "app/run_reports.h"
#include "testing/whole_demo.h"

namespace kesta {

namespace {
std::string trimmed(std::string s) {
  // For a string of spaces only, npos + 1 wraps to 0 and everything is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
}  // namespace

UnattendedBench::UnattendedBench(AutoAnswers answers, const std::filesystem::path& data_dir)
    : auto_operator(terminal, clock, std::move(answers)) {
  add_shipped_pictures(files, data_dir);
}

UnattendedBench::Run& UnattendedBench::run_once(const Prepare& prepare) {
  runs.push_back(std::make_unique<Run>(clock, fifo_bytes, can_stop_for_cts));
  Run& r = *runs.back();
  if (prepare) prepare(r);
  DemoSession run(clock, auto_operator, r.line, files);
  run.link.add_observer(&r.log);
  run.waits.add_observer(&r.log);
  run.demo.on_section_end = [&] {
    r.prompts.push_back(trimmed(run.console.screen().row_text(22)));
    std::vector<std::string> screen;
    for (int row = 1; row <= kScreenRows; ++row) {
      screen.push_back(trimmed(run.console.screen().row_text(row)));
    }
    r.prompt_screens.push_back(std::move(screen));
    r.prompt_times.push_back(clock.now());
    r.prompt_entries.push_back(r.log.entries().size());
  };
  RunCheck judged(run.console, run.link, clock.now(), check);
  r.started = clock.now();
  r.console = &run.console;
  r.result = run.run();
  r.console = nullptr;
  for (int row = 1; row <= kScreenRows; ++row) {
    r.last_screen.push_back(trimmed(run.console.screen().row_text(row)));
  }
  const pl790::Stats stats = r.controller.controller().stats();
  r.result.summary.display = RunSummary::Display{stats.lost, stats.malformed};
  r.result.end.status = r.result.summary.status =
      judged.finish(r.result.end.status, &r.controller.controller());
  const auto virtual_start = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(r.started));
  r.record = run_record(r.result, judged, run.console.fatal_message(), virtual_start);
  return r;
}

ProgramEnd UnattendedBench::run_repeatedly(int count, const std::function<void(Run&, int)>& prepare,
                                           bool keep_going) {
  return kesta::run_repeatedly(
      count,
      [&](int number) {
        return run_once([&](Run& r) {
                 if (prepare) prepare(r, number);
               })
            .result;
      },
      [&](const RunSummary& summary, int) { summaries.push_back(summary); }, keep_going);
}

}  // namespace kesta
