#include "judge/run_report.h"

#include <csignal>
#include <cstring>

#include "console/program_end.h"

namespace kesta {

namespace {

constexpr int kFirstSignalStatus = 128;

}  // namespace

std::string verdict(const RunRecord& run) {
  if (run.status == 0) return "passed";
  if (run.status == kExitCheckFailed) return "failed";
  if (run.status > kFirstSignalStatus) return "interrupted";
  return "error";
}

std::string ending(const RunRecord& run) {
  if (run.status == 0) return "normal end";
  if (run.status == kExitCheckFailed) return "check failed";
  if (run.status == kExitBreak) return "Ctrl+C";
  if (run.status > kFirstSignalStatus) {
    const int signal = run.status - kFirstSignalStatus;
    const char* name = signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : nullptr;
    return "signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
  }
  if (!run.fatal.empty()) return "fatal error: " + run.fatal;
  return "error";
}

}  // namespace kesta
