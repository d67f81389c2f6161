#include "app/program.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <optional>

#include "app/auto_operator.h"
#include "app/controller_peer.h"
#include "app/demo_session.h"
#include "app/far_end.h"
#include "app/lcd_pictures.h"
#include "app/lcd_view.h"
#include "app/options.h"
#include "app/output_file.h"
#include "app/picture_directory.h"
#include "app/run_summary.h"
#include "app/script_program.h"
#include "generated/version.h"
#include "link/trace.h"
#include "platform/posix/network_serial_device.h"
#include "platform/posix/plain_terminal.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_terminal.h"
#include "platform/posix/serial_device_posix.h"
#include "platform/posix/serial_ports.h"
#include "platform/simulated/simulated_line.h"

namespace kesta {

namespace {

int run(const Options& options, const std::optional<LcdPictureNames>& pictures) {
  // The operator's terminal; an unattended run without one writes the screen out as text.
  std::unique_ptr<PosixTerminal> screen;
  std::unique_ptr<WatchedOutput> screens;  // standard output, for the plain terminal
  std::unique_ptr<PlainTerminal> plain;
  if (stdio_is_terminal()) {
    auto created = PosixTerminal::create("kesta");
    if (auto* message = std::get_if<std::string>(&created)) {
      std::fprintf(stderr, "%s\n", message->c_str());
      return 1;
    }
    screen = std::move(std::get<std::unique_ptr<PosixTerminal>>(created));
  } else if (options.auto_delay) {
    auto watched = WatchedOutput::over(STDOUT_FILENO);
    if (auto* reason = std::get_if<std::string>(&watched)) {
      std::fprintf(stderr, "kesta: cannot write to standard output: %s\n", reason->c_str());
      return 1;
    }
    screens = std::move(std::get<std::unique_ptr<WatchedOutput>>(watched));
    plain = std::make_unique<PlainTerminal>(screens->file());
  } else {
    std::fprintf(stderr,
                 "kesta: standard input and output must be a terminal; --auto runs the "
                 "demonstration unattended without one\n");
    return 1;
  }
  Terminal& terminal = screen ? static_cast<Terminal&>(*screen) : *plain;
  // Opened only once the run can start: a refused start leaves an earlier trace alone.
  const std::optional<std::string> port =
      options.simulate ? std::nullopt : std::optional<std::string>(options.port);
  std::unique_ptr<WatchedOutput> trace_file;
  if (options.trace_file) {
    auto opened = WatchedOutput::open(*options.trace_file, port);
    if (auto* reason = std::get_if<std::string>(&opened)) {
      if (screen) screen->restore();
      std::fprintf(stderr, "kesta: cannot write the trace file: %s\n", reason->c_str());
      return 1;
    }
    trace_file = std::move(std::get<std::unique_ptr<WatchedOutput>>(opened));
  }
  PosixClock clock;
  std::optional<AutoOperator> auto_operator;
  if (auto answers = auto_answers(options)) auto_operator.emplace(terminal, clock, *answers);
  Terminal& keyboard = auto_operator ? static_cast<Terminal&>(*auto_operator) : terminal;
  std::unique_ptr<TraceWriter> trace;
  if (trace_file) {
    trace = std::make_unique<TraceWriter>(
        trace_file->file(),
        TraceSource{"kesta", KESTA_VERSION, options.simulate ? "simulated" : options.port});
  }
  PosixFileSystem disk;
  PictureFiles files(disk, choose_picture_directory(picture_search(options.pictures)));

  SummaryLines summaries(options, screen && isatty(STDERR_FILENO) == 1, stderr);
  FarEnd far;
  // The live display beside the operator screen, where there is a terminal.
  std::unique_ptr<TerminalPanel> panel;
  if (screen) panel = std::make_unique<TerminalPanel>(*screen);
  std::unique_ptr<LcdView> view;  // the last run's, for its note at exit
  std::unique_ptr<SectionPictures> section_pictures;
  const auto run_one = [&](int) {
    section_pictures.reset();
    view.reset();
    far.device.reset();
    far = make_far_end(options, clock);
    DemoSession run(clock, keyboard, *far.device, files);
    Runtime::Registration trace_serviced, view_serviced;
    if (trace) {
      run.link.add_observer(trace.get());
      trace_serviced = run.runtime.add_service(*trace);
    }
    if (far.controller) {
      view = std::make_unique<LcdView>(far.controller->controller(), *far.line,
                                       options.panel ? panel.get() : nullptr, pictures);
      view_serviced = run.runtime.add_service(*view);
      section_pictures =
          std::make_unique<SectionPictures>(run.console, run.runtime, run.link, *view);
      run.link.add_observer(section_pictures.get());
      run.waits.add_observer(section_pictures.get());
    }
    run.demo.on_section_end = [&section_pictures, &trace] {
      if (section_pictures) section_pictures->on_section_end();
      if (trace) trace->flush();
    };
    DemoSession::Result result = run.run();
    if (trace) {
      trace_serviced.reset();
      trace->flush();
    }
    if (view) {
      view_serviced.reset();
      // The link has closed: let the display finish what it was sent, for the last picture.
      pl790::Controller& controller = far.controller->controller();
      controller.advance(std::numeric_limits<pl790::Nanos>::max());
      view->finish();
      result.summary.display =
          RunSummary::Display{controller.stats().lost, controller.stats().malformed};
    }
    if (plain) plain->write_screen();
    // Output lost fails the run, so that its summary and --repeat see it; the reason is said
    // once, at the end.
    const bool lost = (screens && screens->finish()) || (view && view->png_failed()) ||
                      (trace_file && (trace_file->finish() || trace->failed()));
    if (lost && result.end.status == 0) {
      result.end.status = kExitFatal;
      result.summary.status = kExitFatal;
    }
    return result;
  };
  const auto report = [&](const RunSummary& summary, int n) { summaries.add(summary, n); };
  ProgramEnd end = run_repeatedly(options.repeat, run_one, report);
  if (screen) screen->restore();
  if (!end.note.empty()) std::fprintf(stderr, "kesta: %s\n", end.note.c_str());
  if (view) view->report_at_exit(stderr, summaries.wanted());
  summaries.write_held();
  // A run that ended well but lost output has failed all the same.
  bool output_lost = view && view->png_failed();
  if (screens) {
    if (const std::optional<std::string> error = screens->finish()) {
      std::fprintf(stderr, "kesta: could not write the screens to standard output: %s\n",
                   error->c_str());
      output_lost = true;
    }
  }
  if (trace_file) {
    std::optional<std::string> error = trace_file->finish();
    if (trace && trace->failed()) error = trace->failed();
    if (error) {
      std::fprintf(stderr, "kesta: could not write the trace file %s: %s\n",
                   options.trace_file->c_str(), error->c_str());
      output_lost = true;
    }
  }
  if (output_lost && end.status == 0) return 1;
  return end.status;
}

}  // namespace

int kesta_main(const std::vector<std::string>& args) {
  // A reader that goes away (a trace into a pipe, help into `head`) fails the write, which is
  // reported; it does not end the program with the terminal raw and the link open.
  std::signal(SIGPIPE, SIG_IGN);
  auto parsed = parse_options(args);
  if (auto* error = std::get_if<UsageError>(&parsed)) {
    std::fputs(usage_error_text("kesta", error->message).c_str(), stderr);
    return kExitUsage;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help || options.version || options.list_ports) {
    if (options.help) {
      std::fputs(usage_text().c_str(), stdout);
    } else if (options.version) {
      std::printf("kesta %s\n", KESTA_VERSION);
    } else {
      std::fputs(format_serial_ports(list_serial_ports()).c_str(), stdout);
    }
    // A full disk or a closed pipe is a failure, not a help shown.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "kesta: cannot write to standard output\n");
      return 1;
    }
    return 0;
  }
  // Refused before anything starts: a demonstration whose pictures could not be kept.
  std::optional<LcdPictureNames> pictures;
  if (options.lcd_png) {
    auto names = LcdPictureNames::from(*options.lcd_png);
    std::optional<std::string> refused;
    if (auto* message = std::get_if<std::string>(&names)) {
      refused = *message;
    } else {
      pictures = std::get<LcdPictureNames>(names);
      // Tried for real; and never the terminal kesta draws on, whatever the names.
      refused = pictures->make_ready();
      if (!refused) refused = output_refused(pictures->first_path(), std::nullopt);
    }
    if (refused) {
      std::fprintf(stderr, "kesta: %s\n", refused->c_str());
      return 1;
    }
  }
  if (options.script || options.prompt) return run_script(options, pictures);
  return run(options, pictures);
}

}  // namespace kesta
