#include "app/demo_session.h"

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "sections/sections.h"

namespace kesta {

ProgramEnd run_to_end(const std::function<void()>& run) {
  try {
    run();
  } catch (const ProgramEnd& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return ProgramEnd{kExitFatal, "out of memory"};
  } catch (const std::exception& e) {
    // Not one of the program's own endings: what was open has closed as the stack unwound,
    // and the caller restores the terminal before the message is shown.
    return ProgramEnd{kExitFatal, std::string("internal error: ") + e.what()};
  }
  return ProgramEnd{};
}

DemoSession::DemoSession(Clock& clock, Terminal& terminal, SerialDevice& device, FileSystem& files)
    : runtime(clock, terminal),
      console(runtime),
      link(console, device),
      waits(console, link),
      demo(console, link, waits, files) {
  link.add_observer(&count_);
}

DemoSession::Result DemoSession::run() {
  const Instant start = runtime.now();
  Result result;
  // Exceptions stop inside this call, so the summary below is filled in for failed runs too.
  result.end = run_to_end([this] { run_demo(demo, demo_sections()); });
  result.summary.sent = count_.sent;
  result.summary.received = count_.received;
  result.summary.time = runtime.now() - start;
  result.summary.longest_cts_wait = link.longest_cts_wait();
  result.summary.status = result.end.status;
  return result;
}

// Ctrl+C is 130 and a signal N 128 + N.
bool broken_off(int status) { return status > 128; }

ProgramEnd run_repeatedly(int runs, const std::function<DemoSession::Result(int)>& run_one,
                          const std::function<void(const RunSummary&, int)>& report,
                          bool keep_going) {
  ProgramEnd end;
  std::optional<ProgramEnd> first_failed;
  for (int n = 1; n <= runs; ++n) {
    const DemoSession::Result result = run_one(n);
    report(result.summary, n);
    end = result.end;
    if (end.status == 0) continue;
    if (!keep_going || broken_off(end.status)) return end;
    if (!first_failed) first_failed = end;
  }
  return first_failed.value_or(end);
}

}  // namespace kesta
