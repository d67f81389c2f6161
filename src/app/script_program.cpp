#include "app/script_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "app/demo_session.h"
#include "app/far_end.h"
#include "app/run_check.h"
#include "app/run_outputs.h"
#include "app/run_reports.h"
#include "app/run_summary.h"
#include "app/script_prompt.h"
#include "console/console.h"
#include "driver/waits.h"
#include "link/controller_link.h"
#include "outputs/lcd_view.h"
#include "outputs/output_file.h"
#include "outputs/prompt_panel.h"
#include "platform/posix/plain_terminal.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal_mapping.h"
#include "script/script.h"
#include "script/script_run.h"
#include "sim/render.h"

namespace kesta {

namespace {

// What a script does between the link's open and its close: a failed read it ends on, if any.
using SessionBody =
    std::function<std::optional<FailedRead>(ScriptRunner& runner, Console& console)>;

// Reads the script as it comes, a piece at a time, into `reader`; the reason when it cannot.
// Only what ends is read: a regular file, a pipe or a terminal, not a device that streams for
// ever nor a directory.
std::optional<std::string> read_script(const std::string& name, ScriptReader& reader) {
  int fd = STDIN_FILENO;
  if (name != "-") {
    fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
  }
  struct Closer {
    int fd;
    ~Closer() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && isatty(fd) != 1) {
    return S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a file, a pipe or a terminal";
  }
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) break;
    if (!reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
  }
  reader.finish();
  return std::nullopt;
}

// The fatal error's or the break's lines, as the screen shows them, for standard error.
void report_ending(const Console& console) {
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string row = console.screen().row_text(r);
    // On a blank row the search finds nothing and npos + 1 wraps to 0, so the whole row is erased
    // and then skipped.
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty() && row != kHitAnyKey) std::fprintf(stderr, "kesta: %s\n", row.c_str());
  }
}

// Where a script's own output goes: standard output, watched, so that a reply lost to a full
// disk or a closed pipe fails the run.
struct ReplyOutput {
  std::FILE* file = stdout;
  std::unique_ptr<WatchedOutput> watched;
  void print(const std::string& row) const {
    std::fprintf(file, "%s\n", row.c_str());
    std::fflush(file);
  }
};

// What a script ended on, for standard error: its place and its command before the message,
// where the demonstration would give a module and an address. And a read that got no reply
// is most often one the controller took as text.
void report_script_ending(const std::string& shown, const ScriptCommand& command,
                          const Console& console) {
  std::string hint;
  if (command.kind == ScriptCommand::Kind::kRead &&
      console.fatal_message() == ScriptRunner::kNoReply) {
    hint =
        " (in text mode, as at power-on and after I 0, the controller takes the request as "
        "text: send ETX first; its commands are in docs/pl790-model.md)";
  }
  std::fprintf(stderr, "kesta: %s:%d: %s: %s%s\n", shown.c_str(), command.line,
               command_text(command).c_str(), console.fatal_message().c_str(), hint.c_str());
}

// A read whose reply was not the one it expects, kept in the run's record with what the check
// found, for the reports; said with the differences. With --check the judge has counted the
// reply already.
void record_failed_read(RunCheck& check, const FailedRead& failed, const std::string& shown,
                        Duration at) {
  const std::string where = shown + ":" + std::to_string(failed.line);
  if (check.checking()) {
    check.record().add(Difference{"register " + std::to_string(failed.reg), failed.reply,
                                  failed.expected, check.record().section(), at, where});
  } else {
    check.record().add_failed_expectation(where, failed.reg, failed.reply, failed.expected, at);
  }
}

// --summary's line, with what the simulated display and the check add to it.
void report_summary(RunSummary summary, const FarEnd& far, const RunCheck& check) {
  if (far.controller) {
    const pl790::Stats stats = far.controller->controller().stats();
    summary.display = RunSummary::Display{stats.lost, stats.malformed};
  }
  if (check.checking()) {
    summary.check = RunSummary::Check{check.record().checked(), check.record().differed()};
  }
  std::fprintf(stderr, "%s\n", summary_text(summary).c_str());
}

void report_check_counts(const RunCheck& check) {
  if (!check.checking()) return;
  std::fprintf(stderr, "kesta: %llu replies checked, %llu differed\n",
               static_cast<unsigned long long>(check.record().checked()),
               static_cast<unsigned long long>(check.record().differed()));
}

// The script's run in the reports, which are then written for the last time; true (said on
// standard error) when they could not be.
bool report_script_run(RunReports& reports, const RunSummary& summary, const RunCheck& check,
                       const Console& console, std::chrono::system_clock::time_point started) {
  DemoSession::Result result;
  result.end.status = summary.status;
  result.summary = summary;
  RunRecord record = run_record(result, check, console.fatal_message(), started);
  record.demonstration = false;
  std::optional<std::string> unwritten = reports.add_run(std::move(record));
  if (!unwritten) unwritten = reports.finish(summary.status);
  if (unwritten) std::fprintf(stderr, "kesta: %s\n", unwritten->c_str());
  return unwritten.has_value();
}

// The summary or the check's counts said, the reports written; the status the program ends
// with, which is 1 for a run that ended well but whose reports could not be written, as for a
// lost trace.
int end_script_run(const Options& options, const RunSummary& summary, const FarEnd& far,
                   const RunCheck& check, RunReports* reports, const Console& console,
                   std::chrono::system_clock::time_point started) {
  if (options.summary) {
    report_summary(summary, far, check);
  } else {
    report_check_counts(check);
  }
  if (reports && report_script_run(*reports, summary, check, console, started) &&
      summary.status == 0) {
    return 1;
  }
  return summary.status;
}

// The link opened as the demonstration opens it (the CTS answer from --cts, Y without it), the
// body run, the link closed; the trace and the end picture kept. `shown` names the script in
// messages (empty at the prompt, where every command is reported as it runs).
int run_session(const Options& options, const std::optional<LcdPictureNames>& pictures,
                PanelScreen* panel, const std::string& shown, ReplyOutput& out,
                const SessionBody& body) {
  auto opened = TraceOutput::open(options);
  if (auto* reason = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "kesta: %s\n", reason->c_str());
    return 1;
  }
  const std::unique_ptr<TraceOutput> trace =
      std::move(std::get<std::unique_ptr<TraceOutput>>(opened));
  auto reports_opened = RunReports::open(options, "kesta");
  if (auto* reason = std::get_if<std::string>(&reports_opened)) {
    std::fprintf(stderr, "kesta: %s\n", reason->c_str());
    return 1;
  }
  const std::unique_ptr<RunReports> reports =
      std::move(std::get<std::unique_ptr<RunReports>>(reports_opened));
  const auto wall_start = std::chrono::system_clock::now();
  PosixClock clock;
  PlainTerminal keyboard(stderr);  // Ctrl+C, SIGTERM and SIGHUP; nothing is drawn
  FarEnd far = make_far_end(options, clock);
  Runtime runtime(clock, keyboard);
  Console console(runtime);
  ControllerLink link(console, *far.device);
  Waits waits(console, link);
  RunCheck check(console, link, runtime.now(), options.check);
  TrafficCount count;
  link.add_observer(&count);
  const Instant started = runtime.now();
  Runtime::Registration trace_serviced, view_serviced;
  if (trace) trace_serviced = trace->attach(link, runtime);
  const std::unique_ptr<LcdView> view = make_view(far, panel, pictures);
  if (view) view_serviced = runtime.add_service(*view);
  ScriptRunner runner(link, waits, [&out](const std::string& row) { out.print(row); });
  runner.set_late_reply_fails_command(shown.empty());
  std::optional<FailedRead> failed;
  const ProgramEnd end = run_to_end([&] {
    link.open_link(options.cts_answer.value_or(true));
    failed = body(runner, console);
    link.close_link();
  });
  std::fflush(out.file);
  if (end.status == kExitFatal && !shown.empty() && runner.current() != nullptr &&
      !console.fatal_message().empty()) {
    report_script_ending(shown, *runner.current(), console);
  } else if (end.status != 0) {
    report_ending(console);
  }
  if (!end.note.empty()) std::fprintf(stderr, "kesta: %s\n", end.note.c_str());
  if (failed) record_failed_read(check, *failed, shown, runtime.now() - link.opened_at());
  bool lost = false;
  if (view) {
    view_serviced.reset();
    settle_display(far);
    view->snapshot("end", view->display());
    view->report_at_exit(stderr, true);
    lost = view->png_failed();
  }
  trace_serviced.reset();
  if (out.watched) {
    if (const std::optional<std::string> error = out.watched->finish()) {
      std::fprintf(stderr, "kesta: could not write the replies to standard output: %s\n",
                   error->c_str());
      lost = true;
    }
  }
  // kExitCheckFailed when a reply differed from the model's (--check).
  const int judged = check.finish(end.status, simulated_controller(far));
  const auto status = [&] {
    if (end.status != 0) return end.status;
    if (lost) return 1;
    return failed || judged == kExitCheckFailed ? kExitCheckFailed : 0;
  };
  if (trace) {
    trace->close(clock.now(), status());
    if (trace->report_lost(stderr)) lost = true;
  }
  for (const Difference& d : check.record().differences()) {
    std::fprintf(stderr, "kesta: %s\n", difference_text(d).c_str());
  }
  RunSummary summary;
  summary.sent = count.sent;
  summary.received = count.received;
  summary.time = runtime.now() - started;
  summary.longest_cts_wait = link.longest_cts_wait();
  summary.status = status();
  return end_script_run(options, summary, far, check, reports.get(), console, wall_start);
}

}  // namespace

int run_script(const Options& options, const std::optional<LcdPictureNames>& pictures) {
  const bool typed = options.prompt || (*options.script == "-" && isatty(STDIN_FILENO) == 1);
  if (typed) {
    if (isatty(STDIN_FILENO) != 1) {
      std::fprintf(stderr, "kesta: --prompt needs a terminal on standard input\n");
      return 1;
    }
    std::setlocale(LC_ALL, "");
    // The simulated display above the prompt, where the terminal has room for it.
    const auto drawn = pl790::render_braille(pl790::Controller());
    std::unique_ptr<PromptPanel> panel;
    if (options.simulate && options.panel) {
      panel =
          PromptPanel::create(stdout, static_cast<int>(drawn.size()), narrow_width(drawn.front()));
    }
    // A signal that ends the process (SIGQUIT, SIGUSR1, a Ctrl+\ pasted in) would leave the
    // terminal in the line editor's mode: its modes from before the prompt are put back.
    termios shell_modes{};
    const bool have_modes = tcgetattr(STDIN_FILENO, &shell_modes) == 0;
    fatal_signals::install();
    if (have_modes)
      fatal_signals::set_terminal(STDIN_FILENO, shell_modes, panel ? "\x1b[r\r\n" : "\r\n");
    struct Cleared {
      ~Cleared() { fatal_signals::clear_terminal(); }
    } cleared;
    ReplyOutput out;
    return run_session(options, pictures, panel.get(), {}, out,
                       [](ScriptRunner& runner, Console& console) -> std::optional<FailedRead> {
                         run_prompt(runner, console);
                         return std::nullopt;
                       });
  }
  const std::string& name = *options.script;
  const std::string shown = name == "-" ? "standard input" : name;
  // Checked whole before the link opens: a script wrong at its end sends nothing.
  ScriptReader reader;
  if (const auto error = read_script(name, reader)) {
    std::fprintf(stderr, "kesta: cannot read %s: %s\n", shown.c_str(), error->c_str());
    return 1;
  }
  if (!reader.errors().empty()) {
    for (const ScriptError& error : reader.errors()) {
      std::fprintf(stderr, "kesta: %s:%s\n", shown.c_str(), error_text(error).c_str());
    }
    if (reader.errors().size() >= kMostScriptErrors) {
      std::fprintf(stderr, "kesta: %s: stopped after %zu errors\n", shown.c_str(),
                   kMostScriptErrors);
    }
    return 1;
  }
  ReplyOutput out;
  auto watched = WatchedOutput::over(STDOUT_FILENO);
  if (auto* reason = std::get_if<std::string>(&watched)) {
    std::fprintf(stderr, "kesta: cannot write to standard output: %s\n", reason->c_str());
    return 1;
  }
  out.watched = std::move(std::get<std::unique_ptr<WatchedOutput>>(watched));
  out.file = out.watched->file();
  const std::vector<ScriptCommand>& commands = reader.commands();
  return run_session(options, pictures, nullptr, shown, out,
                     [&commands](ScriptRunner& runner, Console&) { return runner.run(commands); });
}

}  // namespace kesta
