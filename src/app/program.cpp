#include "app/program.h"

#include <cstdio>
#include <limits>
#include <memory>

#include "app/controller_peer.h"
#include "app/lcd_pictures.h"
#include "app/lcd_view.h"
#include "app/options.h"
#include "app/picture_directory.h"
#include "driver/demo.h"
#include "link/trace.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_terminal.h"
#include "platform/posix/serial_device_posix.h"
#include "platform/posix/serial_ports.h"
#include "platform/virtual/simulated_line.h"

namespace kesta {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

int run(const Options& options, const std::optional<LcdPictureNames>& pictures) {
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
  if (options.simulate) {
    controller = std::make_unique<ControllerPeer>();
    device = std::make_unique<SimulatedLine>(clock, *controller);
  } else {
    device = std::make_unique<PosixSerialDevice>(options.port);
  }
  ControllerLink link(console, *device);
  std::unique_ptr<TraceWriter> trace;
  if (trace_file) {
    trace = std::make_unique<TraceWriter>(trace_file.get());
    link.add_observer(trace.get());
  }
  PosixFileSystem disk;
  PictureFiles files(disk, choose_picture_directory(picture_search(options.pictures)));
  Waits waits(console);
  Demo demo(console, link, waits, files);

  std::unique_ptr<LcdView> view;
  std::unique_ptr<SectionPictures> section_pictures;
  if (controller) {
    view = std::make_unique<LcdView>(controller->controller(), terminal, pictures, options.panel);
    runtime.add_service(view.get());
    link.add_observer(view.get());
    section_pictures = std::make_unique<SectionPictures>(console, *view);
    link.add_observer(section_pictures.get());
    demo.on_section_end = [&section_pictures] { section_pictures->on_section_end(); };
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
  return end.status;
}

}  // namespace

int kesta_main(const std::vector<std::string>& args) {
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
      refused = pictures->cannot_write();
    }
    if (refused) {
      std::fprintf(stderr, "kesta: %s\n", refused->c_str());
      return 1;
    }
  }
  return run(options, pictures);
}

}  // namespace kesta
