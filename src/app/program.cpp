#include "app/program.h"

#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>

#include "app/controller_peer.h"
#include "app/lcd_view.h"
#include "app/options.h"
#include "app/output_file.h"
#include "driver/demo.h"
#include "link/trace.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_terminal.h"
#include "platform/posix/serial_device_posix.h"
#include "platform/virtual/simulated_line.h"

namespace kesta {

namespace {

int run(const Options& options) {
  auto created = PosixTerminal::create("kesta");
  if (auto* message = std::get_if<std::string>(&created)) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 1;
  }
  PosixTerminal& terminal = *std::get<std::unique_ptr<PosixTerminal>>(created);
  // Opened only once the run can start: a refused start leaves an earlier trace alone.
  const std::optional<std::string> port =
      options.simulate ? std::nullopt : std::optional<std::string>(options.port);
  std::unique_ptr<WatchedOutput> trace_file;
  if (options.trace_file) {
    auto opened = WatchedOutput::open(*options.trace_file, port);
    if (auto* reason = std::get_if<std::string>(&opened)) {
      terminal.restore();
      std::fprintf(stderr, "kesta: cannot write the trace file: %s\n", reason->c_str());
      return 1;
    }
    trace_file = std::move(std::get<std::unique_ptr<WatchedOutput>>(opened));
  }
  if (options.lcd_png) {
    if (auto reason = output_refused(*options.lcd_png, port)) {
      terminal.restore();
      std::fprintf(stderr, "kesta: cannot write the picture: %s\n", reason->c_str());
      return 1;
    }
  }
  PosixClock clock;
  Runtime runtime(clock, terminal);
  Console console(runtime);

  // The far end: a serial device, or the software PL790 on a line that runs in real time.
  std::unique_ptr<ControllerPeer> controller;
  std::unique_ptr<SerialDevice> device;
  if (options.simulate) {
    controller = std::make_unique<ControllerPeer>();
    device = std::make_unique<SimulatedLine>(clock, *controller);
  } else {
    device = std::make_unique<PosixSerialDevice>(options.port);
  }
  ControllerLink link(console, *device);
  std::unique_ptr<TraceWriter> trace;
  if (trace_file) {
    trace = std::make_unique<TraceWriter>(trace_file->file());
    link.add_observer(trace.get());
  }
  PosixFileSystem files;
  Waits waits(console);
  Demo demo(console, link, waits, files);

  std::unique_ptr<LcdView> view;
  if (controller) {
    view = std::make_unique<LcdView>(controller->controller(), terminal, options.lcd_png);
    runtime.add_service(view.get());
    link.add_observer(view.get());
    demo.on_section_end = [&view] { view->snapshot(); };
  }

  ProgramEnd end;
  try {
    run_demo(demo);
  } catch (const ProgramEnd& e) {
    end = e;
  }
  if (view) {
    runtime.remove_service(view.get());
    // The link has closed: let the display finish what it was sent, for the last picture.
    controller->controller().advance(std::numeric_limits<pl790::Nanos>::max());
    view->finish();
  }
  terminal.restore();
  if (!end.note.empty()) std::fprintf(stderr, "kesta: %s\n", end.note.c_str());
  if (view) view->report_at_exit(stderr);
  // A run that ended well but lost output has failed all the same.
  bool output_lost = view && view->png_failed();
  if (trace_file) {
    if (auto error = trace_file->finish()) {
      std::fprintf(stderr, "kesta: the trace file %s could not be written: %s\n",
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
    std::fprintf(stderr, "kesta: %s\nTry 'kesta --help' for more information.\n",
                 error->message.c_str());
    return 2;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help || options.version) {
    if (options.help) {
      std::fputs(usage_text().c_str(), stdout);
    } else {
      std::printf("kesta %s\n", KESTA_VERSION);
    }
    // A full disk or a closed pipe is a failure, not a help shown.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "kesta: cannot write to standard output\n");
      return 1;
    }
    return 0;
  }
  return run(options);
}

}  // namespace kesta
