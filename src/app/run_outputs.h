// What a run of kesta keeps besides the wire, the same for the demonstration and for a script:
// the trace file and the view of the simulated display.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/far_end.h"
#include "app/options.h"
#include "link/controller_link.h"
#include "link/trace.h"
#include "outputs/lcd_pictures.h"
#include "outputs/lcd_view.h"
#include "outputs/output_file.h"
#include "platform/runtime.h"

namespace kesta {

// The --trace file and its one writer, which serves every run of a --repeat on one time line.
class TraceOutput {
 public:
  // Null without --trace; else the open file, or why it cannot be written as one line for
  // standard error. Opened only once the run can start, so a refused start leaves an earlier
  // trace alone; never the serial device it is the trace of.
  static std::variant<std::unique_ptr<TraceOutput>, std::string> open(const Options& options);

  // Traces `link`, and writes the trace out as `runtime` goes round.
  Runtime::Registration attach(ControllerLink& link, Runtime& runtime);
  TraceWriter& writer() { return writer_; }
  // The closing line: the program ends at `at` with exit `status`.
  void close(Instant at, int status) { writer_.close(at, status); }
  // Writes out what is gathered; true when any of the trace has been lost so far.
  bool lost();
  // Writes out what is gathered and says on `err` why the trace is incomplete, if it is;
  // true when it is.
  bool report_lost(std::FILE* err);

  TraceOutput(std::unique_ptr<WatchedOutput> file, const Options& options);

 private:
  std::unique_ptr<WatchedOutput> file_;  // before the writer, which writes into it to its end
  std::string name_;
  TraceWriter writer_;
};

// The view of the software PL790 at the far end, serviced by `runtime`; null when the far end is
// a real device.
std::unique_ptr<LcdView> make_view(FarEnd& far, PanelScreen* panel,
                                   const std::optional<LcdPictureNames>& pictures);

// Once the link has closed: the simulated display carries out what it was sent, so that the
// last picture shows all of it.
void settle_display(FarEnd& far);

}  // namespace kesta
