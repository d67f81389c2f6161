/*
 * Plays whole demo sessions in virtual time and keeps what each one left behind. The clock,
 * operator and files are shared by all runs, while run_once() gives each its own line, controller
 * and log, lets the caller adjust them, and then runs the session to its end.
 */
#include "testing/unattended_bench.h"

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
  // Held by pointer, so references to earlier runs stay valid as the vector grows.
  runs.push_back(std::make_unique<Run>(clock, fifo_bytes, can_stop_for_cts));
  Run& r = *runs.back();
  if (prepare) prepare(r);
  DemoSession run(clock, auto_operator, r.line, files);
  run.link.add_observer(&r.log);
  run.waits.add_observer(&r.log);
  run.demo.on_section_end = [&] {
    r.prompts.push_back(trimmed(run.console.screen().row_text(22)));
    r.prompt_times.push_back(clock.now());
    r.prompt_entries.push_back(r.log.entries().size());
  };
  r.started = clock.now();
  r.console = &run.console;
  r.result = run.run();
  // The console belongs to the local session, so the pointer must not outlast this function.
  r.console = nullptr;
  for (int row = 1; row <= kScreenRows; ++row) {
    r.last_screen.push_back(trimmed(run.console.screen().row_text(row)));
  }
  const pl790::Stats stats = r.controller.controller().stats();
  r.result.summary.display = RunSummary::Display{stats.lost, stats.malformed};
  return r;
}

ProgramEnd UnattendedBench::run_repeatedly(int count,
                                           const std::function<void(Run&, int)>& prepare) {
  // Qualified, because the plain name would find this member function instead.
  return kesta::run_repeatedly(
      count,
      [&](int number) {
        return run_once([&](Run& r) {
                 if (prepare) prepare(r, number);
               })
            .result;
      },
      [&](const RunSummary& summary, int) { summaries.push_back(summary); });
}

}  // namespace kesta
