#include "app/program.h"

#include <cstdio>
#include <limits>
#include <memory>

#include "app/lcd_view.h"
#include "app/options.h"
#include "driver/demo.h"
#include "link/trace.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_terminal.h"
#include "platform/posix/serial_device_posix.h"
#include "platform/virtual/controller_peer.h"
#include "platform/virtual/simulated_line.h"

namespace kesta {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

int run(const Options& options) {
  auto created = PosixTerminal::create("kesta");
  if (auto* message = std::get_if<std::string>(&created)) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 1;
  }
  PosixTerminal& terminal = *std::get<std::unique_ptr<PosixTerminal>>(created);
  // Opened only once the run can start: a refused start leaves an earlier trace alone.
  std::unique_ptr<std::FILE, FileCloser> trace_file;
  if (options.trace_file) {
    trace_file.reset(std::fopen(options.trace_file->c_str(), "w"));
    if (!trace_file) {
      terminal.restore();
      std::fprintf(stderr, "kesta: cannot write the trace file %s\n", options.trace_file->c_str());
      return 1;
    }
  }
  PosixClock clock;
  Runtime runtime(clock, terminal);
  Console console(runtime);

  // The far end: a serial device, or the software PL790 on a line that runs in real time.
  std::unique_ptr<ControllerPeer> controller;
  std::unique_ptr<SerialDevice> device;
  SimulatedLine* line = nullptr;
  if (options.simulate) {
    controller = std::make_unique<ControllerPeer>();
    // A FIFO as a UART's: its bytes go out back to back while the program sleeps.
    auto simulated = std::make_unique<SimulatedLine>(clock, *controller, kFifoBytes);
    line = simulated.get();
    device = std::move(simulated);
  } else {
    device = std::make_unique<PosixSerialDevice>(options.port);
  }
  ControllerLink link(console, *device);
  std::unique_ptr<TraceWriter> trace;
  if (trace_file) {
    trace = std::make_unique<TraceWriter>(trace_file.get());
    link.add_observer(trace.get());
  }
  PosixFileSystem files;
  Waits waits(console);
  Demo demo(console, link, waits, files);

  TerminalPanel panel(terminal);
  std::unique_ptr<LcdView> view;
  Runtime::Registration view_serviced;
  if (controller) {
    view = std::make_unique<LcdView>(controller->controller(), *line, panel, options.lcd_png);
    view_serviced = runtime.add_service(*view);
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
    view_serviced.reset();
    // The link has closed: let the display finish what it was sent, for the last picture.
    controller->controller().advance(std::numeric_limits<pl790::Nanos>::max());
    view->finish();
  }
  terminal.restore();
  if (!end.note.empty()) std::fprintf(stderr, "kesta: %s\n", end.note.c_str());
  if (view) view->report_at_exit(stderr);
  return end.status;
}

}  // namespace

int kesta_main(const std::vector<std::string>& args) {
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
