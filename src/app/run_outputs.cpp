#include "app/run_outputs.h"

#include <limits>

#include "generated/version.h"

namespace kesta {

namespace {

std::string traced_port(const Options& options) {
  return options.simulate ? "simulated" : options.port;
}

}  // namespace

std::variant<std::unique_ptr<TraceOutput>, std::string> TraceOutput::open(const Options& options) {
  if (!options.trace_file) return std::unique_ptr<TraceOutput>();
  const std::optional<std::string> port =
      options.simulate ? std::nullopt : std::optional<std::string>(options.port);
  // FILE.gz is written compressed, as gzip would, and read by every reader as it stands.
  const bool compressed = options.trace_file->ends_with(".gz");
  auto opened = WatchedOutput::open(*options.trace_file, port, compressed);
  if (auto* reason = std::get_if<std::string>(&opened)) {
    return "cannot write the trace file: " + *reason;
  }
  return std::make_unique<TraceOutput>(std::move(std::get<std::unique_ptr<WatchedOutput>>(opened)),
                                       options);
}

// The writer takes its stream from file_, not from the parameter, which is already moved from;
// this relies on file_ being declared first.
TraceOutput::TraceOutput(std::unique_ptr<WatchedOutput> file, const Options& options)
    : file_(std::move(file)),
      name_(*options.trace_file),
      writer_(file_->file(), TraceSource{"kesta", KESTA_VERSION, traced_port(options)}) {}

Runtime::Registration TraceOutput::attach(ControllerLink& link, Runtime& runtime) {
  link.add_observer(&writer_);
  return runtime.add_service(writer_);
}

bool TraceOutput::lost() {
  writer_.flush();
  return file_->finish() || writer_.failed();
}

bool TraceOutput::report_lost(std::FILE* err) {
  writer_.flush();
  std::optional<std::string> error = file_->finish(true);
  if (writer_.failed()) error = writer_.failed();
  if (!error) return false;
  std::fprintf(err, "kesta: could not write the trace file %s: %s\n", name_.c_str(),
               error->c_str());
  return true;
}

std::unique_ptr<LcdView> make_view(FarEnd& far, PanelScreen* panel,
                                   const std::optional<LcdPictureNames>& pictures) {
  if (!far.controller) return nullptr;
  return std::make_unique<LcdView>(far.controller->controller(), *far.line, panel, pictures);
}

void settle_display(FarEnd& far) {
  if (far.controller)
    far.controller->controller().advance(std::numeric_limits<pl790::Nanos>::max());
}

}  // namespace kesta
