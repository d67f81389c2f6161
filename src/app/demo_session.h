// One run of the demonstration on the seams it is given, and the runs of --repeat.
#pragma once

#include <functional>

#include "app/run_summary.h"
#include "console/console.h"
#include "driver/demo.h"
#include "driver/waits.h"
#include "link/controller_link.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/runtime.h"
#include "platform/serial_device.h"
#include "platform/terminal.h"

namespace kesta {

// The Console, the link, the waits and the driver of one run, made afresh for every run so
// that each starts from a clear screen and opens the link anew. The clock, the terminal, the
// device and the files are the caller's and outlive it.
class DemoSession {
 public:
  DemoSession(Clock& clock, Terminal& terminal, SerialDevice& device, FileSystem& files);

  Runtime runtime;
  Console console;
  ControllerLink link;
  Waits waits;
  Demo demo;

  struct Result {
    ProgramEnd end;
    RunSummary summary;  // all but the simulated display's counts, which are the caller's
  };
  // Runs the demonstration to its end, whichever way it ends.
  Result run();

 private:
  TrafficCount count_;
};

// Runs `run` and says how it ended: with the program's own ending, or with status 1 and the
// message of any other exception, so that no failure leaves main with the terminal raw.
ProgramEnd run_to_end(const std::function<void()>& run);

// Runs `runs` runs one after another, each made and run by `run_one(n)` (n from 1), and
// hands each one's summary to `report`. Stops after the first run that does not end with
// status 0 and returns how it ended, unless `keep_going`: then every run is made, but for one
// broken off (Ctrl+C, a signal), which ends them all; it returns how the first failed run
// ended, or the break, or the last run's ending when none failed.
ProgramEnd run_repeatedly(int runs, const std::function<DemoSession::Result(int)>& run_one,
                          const std::function<void(const RunSummary&, int)>& report,
                          bool keep_going = false);

// A run broken off by the operator or a signal: no more runs after it, even with --keep-going.
bool broken_off(int status);

}  // namespace kesta
