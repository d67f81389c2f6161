/*
 * Runs the demonstration once on the given clock, terminal, device and files, or several times
 * until a run fails.
 */
#include "app/demo_run.h"

namespace kesta {

DemoRun::DemoRun(Clock& clock, Terminal& terminal, SerialDevice& device, FileSystem& files)
    : runtime(clock, terminal),
      console(runtime),
      link(console, device),
      waits(console),
      demo(console, link, waits, files) {
  // Attached before run() can send anything, so the totals include the first byte.
  link.add_observer(&count_);
}

DemoRun::Result DemoRun::run() {
  const Instant start = runtime.now();
  Result result;
  try {
    run_demo(demo);
  } catch (const ProgramEnd& end) {
    // Only a ProgramEnd becomes a Result; other exceptions pass through to the caller.
    result.end = end;
  }
  result.summary.sent = count_.sent;
  result.summary.received = count_.received;
  result.summary.time = runtime.now() - start;
  result.summary.longest_cts_wait = link.longest_cts_wait();
  result.summary.status = result.end.status;
  return result;
}

ProgramEnd run_repeatedly(int runs, const std::function<DemoRun::Result(int)>& run_one,
                          const std::function<void(const RunSummary&, int)>& report) {
  ProgramEnd end;
  for (int n = 1; n <= runs; ++n) {
    const DemoRun::Result result = run_one(n);
    report(result.summary, n);
    end = result.end;
    // With three runs, a second that ends with status 2 prevents the third, and 2 is returned.
    if (end.status != 0) break;
  }
  return end;
}

}  // namespace kesta
