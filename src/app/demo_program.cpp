#include "app/demo_program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/reopening_device.h"

namespace kesta {

DemoProgram::DemoProgram(const Options& options, const std::optional<LcdPictureNames>& pictures)
    : options_(options), pictures_(pictures) {}

int DemoProgram::run() {
  if (!open_terminal() || !open_trace() || !open_film() || !open_reports()) return 1;
  prepare();
  const ProgramEnd end = run_repeatedly(
      options_.repeat, [this](int n) { return run_one(n); },
      [this](const RunSummary& summary, int n) { report(summary, n); }, options_.keep_going);
  return finish(end);
}

bool DemoProgram::open_terminal() {
  if (stdio_is_terminal()) {
    auto created = PosixTerminal::create("kesta");
    if (auto* message = std::get_if<std::string>(&created)) {
      std::fprintf(stderr, "%s\n", message->c_str());
      return false;
    }
    screen_ = std::move(std::get<std::unique_ptr<PosixTerminal>>(created));
    terminal_ = screen_.get();
    return true;
  }
  if (!options_.auto_delay) {
    std::fprintf(stderr,
                 "kesta: standard input and output must be a terminal; --auto runs the "
                 "demonstration unattended without one\n");
    return false;
  }
  auto watched = WatchedOutput::over(STDOUT_FILENO);
  if (auto* reason = std::get_if<std::string>(&watched)) {
    std::fprintf(stderr, "kesta: cannot write to standard output: %s\n", reason->c_str());
    return false;
  }
  // plain_ writes through the file that screens_ owns, so screens_ is set first; being declared
  // first, it is also destroyed last.
  screens_ = std::move(std::get<std::unique_ptr<WatchedOutput>>(watched));
  plain_ = std::make_unique<PlainTerminal>(screens_->file());
  terminal_ = plain_.get();
  return true;
}

bool DemoProgram::open_trace() {
  auto opened = TraceOutput::open(options_);
  if (auto* reason = std::get_if<std::string>(&opened)) {
    if (screen_) screen_->restore();
    std::fprintf(stderr, "kesta: %s\n", reason->c_str());
    return false;
  }
  trace_ = std::move(std::get<std::unique_ptr<TraceOutput>>(opened));
  return true;
}

bool DemoProgram::open_film() {
  if (!options_.lcd_gif) return true;
  auto opened = LcdFilm::open(*options_.lcd_gif);
  if (auto* reason = std::get_if<std::string>(&opened)) {
    if (screen_) screen_->restore();
    std::fprintf(stderr, "kesta: %s\n", reason->c_str());
    return false;
  }
  film_ = std::move(std::get<std::unique_ptr<pl790::GifFilm>>(opened));
  return true;
}

bool DemoProgram::open_reports() {
  auto opened = RunReports::open(options_, "kesta");
  if (auto* reason = std::get_if<std::string>(&opened)) {
    if (screen_) screen_->restore();
    std::fprintf(stderr, "kesta: %s\n", reason->c_str());
    return false;
  }
  reports_ = std::move(std::get<std::unique_ptr<RunReports>>(opened));
  return true;
}

void DemoProgram::prepare() {
  clock_.emplace();
  keyboard_ = terminal_;
  if (auto answers = auto_answers(options_)) {
    // The automatic operator wraps the real terminal and keeps time by the clock, so both must
    // exist before it takes the keyboard's place.
    keyboard_ = &auto_operator_.emplace(*terminal_, *clock_, *answers);
  }
  files_.emplace(disk_, choose_picture_directory(picture_search(options_.pictures)));
  summaries_.emplace(options_, screen_ && isatty(STDERR_FILENO) == 1, stderr);
  if (screen_) panel_ = std::make_unique<TerminalPanel>(*screen_);
}

DemoSession::Result DemoProgram::run_one(int n) {
  // The last run's far end goes first, as a controller switched off before it is on again.
  section_pictures_.reset();
  filming_.reset();
  view_.reset();
  far_.device.reset();
  far_ = make_far_end(options_, *clock_);
  // A soak goes on behind a port that went away: the next run waits for it to come back (an
  // adapter plugged in again, a server started again), for a bounded time.
  if (options_.keep_going && n > 1 && !far_.controller) {
    far_.device = std::make_unique<ReopeningDevice>(std::move(far_.device));
  }
  const auto started = std::chrono::system_clock::now();
  DemoSession run(*clock_, *keyboard_, *far_.device, *files_);
  // Each screen written without a terminal says which section it is.
  if (plain_) {
    plain_->name_screens([&run] { return std::string(section_title(run.console.section())); });
  }
  RunCheck check(run.console, run.link, run.runtime.now(), options_.check,
                 far_.controller ? &far_.controller->controller() : nullptr, far_.line);
  Services services = attach(run);
  DemoSession::Result result = run.run();
  end_run(result, services);
  // Why the run ended comes before its summary, as at a terminal, where both wait for the
  // terminal to be restored.
  if (!summaries_->holds() && !result.end.note.empty()) {
    std::fprintf(stderr, "kesta: %s\n", result.end.note.c_str());
    result.end.note.clear();
  }
  if (plain_) plain_->name_screens(nullptr);
  judge_run(result, check);
  if (reports_) {
    if (auto failed =
            reports_->add_run(run_record(result, check, run.console.fatal_message(), started))) {
      // A report lost fails the run, as a lost trace does; the reason is said at the end.
      report_failed_ = std::move(failed);
      if (result.end.status == 0) result.end.status = result.summary.status = kExitFatal;
    }
  }
  return result;
}

DemoProgram::Services DemoProgram::attach(DemoSession& run) {
  Services services;
  if (trace_) services.trace = trace_->attach(run.link, run.runtime);
  view_ = make_view(far_, options_.panel ? panel_.get() : nullptr, pictures_);
  if (film_ && far_.controller) {
    filming_ = std::make_unique<LcdFilm>(far_.controller->controller(), *far_.line, *film_);
    services.film = run.runtime.add_service(*filming_);
  }
  if (view_) {
    services.view = run.runtime.add_service(*view_);
    section_pictures_ =
        std::make_unique<SectionPictures>(run.console, run.runtime, run.link, *view_);
    run.link.add_observer(section_pictures_.get());
    run.waits.add_observer(section_pictures_.get());
  }
  run.demo.on_section_end = [this] {
    if (section_pictures_) section_pictures_->on_section_end();
    if (trace_) trace_->writer().flush();
  };
  return services;
}

void DemoProgram::end_run(DemoSession::Result& result, Services& services) {
  services.trace.reset();
  if (trace_) trace_->writer().flush();
  if (view_) {
    services.view.reset();
    services.film.reset();
    settle_display(far_);
    if (filming_) filming_->finish(clock_->now());
    view_->finish();
    const pl790::Stats stats = far_.controller->controller().stats();
    result.summary.display = RunSummary::Display{stats.lost, stats.malformed};
  }
  if (plain_) plain_->write_screen();
  if (output_lost_so_far() && result.end.status == 0) {
    result.end.status = kExitFatal;
    result.summary.status = kExitFatal;
  }
}

void DemoProgram::judge_run(DemoSession::Result& result, RunCheck& check) {
  result.end.status = result.summary.status =
      check.finish(result.end.status, simulated_controller(far_));
  if (!check.checking()) return;
  const CheckRecord& record = check.record();
  result.summary.check = RunSummary::Check{record.checked(), record.differed()};
  for (const Difference& d : record.differences()) {
    summaries_->add_note("kesta: " + difference_text(d));
  }
  if (record.differed() > record.differences().size()) {
    summaries_->add_note("kesta: and " +
                         std::to_string(record.differed() - record.differences().size()) +
                         " more differences");
  }
}

bool DemoProgram::output_lost_so_far() {
  return (screens_ && screens_->finish()) || (view_ && view_->png_failed()) ||
         (trace_ && trace_->lost()) || (film_ && film_->error());
}

void DemoProgram::report(const RunSummary& summary, int run) { summaries_->add(summary, run); }

int DemoProgram::finish(const ProgramEnd& end) {
  if (screen_) screen_->restore();
  if (!end.note.empty()) std::fprintf(stderr, "kesta: %s\n", end.note.c_str());
  if (view_) view_->report_at_exit(stderr, summaries_->wanted());
  summaries_->write_held();
  // A run that ended well but lost output has failed all the same.
  int status = report_lost_output(end.status) && end.status == 0 ? 1 : end.status;
  if (options_.keep_going && reports_) {
    std::fprintf(stderr, "kesta: %s\n", runs_line(reports_->report()).c_str());
  }
  if (reports_ && !report_failed_) report_failed_ = reports_->finish(status);
  if (report_failed_) {
    std::fprintf(stderr, "kesta: %s\n", report_failed_->c_str());
    if (status == 0) status = 1;
  }
  return status;
}

bool DemoProgram::report_lost_output(int status) {
  bool lost = view_ && view_->png_failed();
  if (film_ && !film_->finish()) {
    std::fprintf(stderr, "kesta: could not write the film %s: %s\n", options_.lcd_gif->c_str(),
                 film_->error()->c_str());
    lost = true;
  }
  if (screens_) {
    if (const std::optional<std::string> error = screens_->finish()) {
      std::fprintf(stderr, "kesta: could not write the screens to standard output: %s\n",
                   error->c_str());
      lost = true;
    }
  }
  if (trace_) {
    // The trace's last line says how the program ends, so it knows of the output lost so far.
    trace_->close(clock_->now(), lost && status == 0 ? 1 : status);
    if (trace_->report_lost(stderr)) lost = true;
  }
  return lost;
}

}  // namespace kesta
