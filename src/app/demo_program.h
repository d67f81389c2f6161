// kesta's demonstration as a program: the operator's terminal, the trace, one run after another
// on a far end made afresh for each, and the ending that says what was lost.
#pragma once

#include <memory>
#include <optional>

#include "app/auto_operator.h"
#include "app/demo_session.h"
#include "app/far_end.h"
#include "app/options.h"
#include "app/picture_directory.h"
#include "app/run_check.h"
#include "app/run_outputs.h"
#include "app/run_reports.h"
#include "app/run_summary.h"
#include "outputs/lcd_film.h"
#include "outputs/lcd_pictures.h"
#include "outputs/lcd_view.h"
#include "outputs/output_file.h"
#include "outputs/section_pictures.h"
#include "platform/posix/plain_terminal.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_terminal.h"

namespace kesta {

class DemoProgram {
 public:
  DemoProgram(const Options& options, const std::optional<LcdPictureNames>& pictures);
  DemoProgram(const DemoProgram&) = delete;
  DemoProgram& operator=(const DemoProgram&) = delete;

  // Every step below in its order; returns the exit status.
  int run();

  // The operator's terminal; an unattended run without one writes the screen out as text on
  // standard output. False (said on standard error) when neither can be had.
  bool open_terminal();
  // The trace file, if asked for. False (said on standard error, the terminal restored first)
  // when it cannot be written.
  bool open_trace();
  // The film of the display, if asked for; false (said as for the trace) when it cannot be
  // written.
  bool open_film();
  // The reports, if asked for: written once before the first run, so that one that cannot be
  // written is refused at once. False (said on standard error) when it cannot.
  bool open_reports();
  // What every run shares: the clock, the keyboard, the pictures, the summaries, the panel.
  void prepare();
  // One run of the demonstration, on a far end of its own.
  DemoSession::Result run_one(int n);  // the nth run, from 1
  void report(const RunSummary& summary, int run);
  // After the last run: the terminal restored, the notes and held summaries said, and the
  // exit status, which is 1 for a run that ended well but lost output.
  int finish(const ProgramEnd& end);

 private:
  // What one run adds to the rounds of its runtime, taken out once it has ended.
  struct Services {
    Runtime::Registration trace;
    Runtime::Registration view;
    Runtime::Registration film;
  };
  Services attach(DemoSession& run);
  // The services out, the display settled and the screen written out; a run that lost output
  // fails, so that its summary and --repeat see it (the reason is said once, at the end).
  void end_run(DemoSession::Result& result, Services& services);
  // The check's verdict joins the run's status and summary; the differences are said.
  void judge_run(DemoSession::Result& result, RunCheck& check);
  bool output_lost_so_far();
  // Closes the trace with the program's exit `status` and says what output was lost; true
  // when any was.
  bool report_lost_output(int status);

  const Options& options_;
  const std::optional<LcdPictureNames>& pictures_;
  std::unique_ptr<PosixTerminal> screen_;
  std::unique_ptr<WatchedOutput> screens_;  // standard output, for the plain terminal
  std::unique_ptr<PlainTerminal> plain_;
  Terminal* terminal_ = nullptr;
  std::unique_ptr<TraceOutput> trace_;
  std::unique_ptr<pl790::GifFilm> film_;  // one for every run
  std::unique_ptr<LcdFilm> filming_;      // the run at hand's
  std::unique_ptr<RunReports> reports_;
  std::optional<std::string> report_failed_;  // why the reports could not be written
  std::optional<PosixClock> clock_;
  std::optional<AutoOperator> auto_operator_;
  Terminal* keyboard_ = nullptr;
  PosixFileSystem disk_;
  std::optional<PictureFiles> files_;
  std::optional<SummaryLines> summaries_;
  FarEnd far_;
  std::unique_ptr<TerminalPanel> panel_;  // the live display beside the operator screen
  std::unique_ptr<LcdView> view_;         // the last run's, for its note at exit
  std::unique_ptr<SectionPictures> section_pictures_;
};

}  // namespace kesta
