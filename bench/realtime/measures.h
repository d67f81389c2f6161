// What the real-time benchmark reads off a running program: its CPU time and wake-ups from
// /proc, its system calls from the kernel's counters, and what its trace says about bytes and
// waits.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kesta::bench {

using WallClock = std::chrono::steady_clock;

// One look at a process in /proc.
struct ProcSample {
  WallClock::time_point at;
  double cpu_seconds = 0;  // user + system
  long wakeups = 0;        // voluntary context switches: each is a sleep that ended
  bool valid = false;
};
ProcSample sample_process(pid_t pid);

// CPU used between two samples as a share of the time between them, in per cent.
double cpu_share(const ProcSample& from, const ProcSample& to);
// Wake-ups per second between two samples.
double wakeups_per_second(const ProcSample& from, const ProcSample& to);

// Counts the system calls of a running process from now until stop(), with `perf stat`
// (in-kernel counters: the process runs as fast as without) or, where perf cannot count,
// with `strace -c -f`, which slows every call. Writes to `excluded_fd` (the trace file) are
// counted apart where the counter can tell them.
class SyscallCount {
 public:
  SyscallCount(pid_t pid, int excluded_fd);
  ~SyscallCount();
  SyscallCount(const SyscallCount&) = delete;
  SyscallCount& operator=(const SyscallCount&) = delete;
  // Calls made between the start and now, less the excluded writes; nullopt if nothing
  // could count them.
  std::optional<long> stop();
  const char* counter() const { return with_perf_ ? "perf stat" : "strace -c -f"; }
  static bool perf_counts();

 private:
  pid_t counter_pid_ = -1;
  bool with_perf_ = false;
  bool excluding_ = false;
  std::string output_;
};

// The file descriptor under which `pid` holds `path` open, or -1.
int open_descriptor(pid_t pid, const std::string& path);

// One send operation of a trace: when it was called (µs since the link opened) and its bytes.
struct TracedSend {
  long long at_us = 0;
  std::string bytes;
};
struct TracedSends {
  std::vector<TracedSend> sends;
  long long step_us = 1000;  // what its stamps resolve: 1 ms (three decimals) or 1 µs
};
// The TX lines of a trace file (its header and RX lines left out), stamped in milliseconds
// (three decimals) or, where the header says `time=us`, microseconds (six).
TracedSends read_trace_sends(const std::string& path);
// The trace's TX lines parted into the plan's sends while the two agree, each stamped as its
// line (bytes and texts that no wait separates share a line); then the lines as they are.
std::vector<TracedSend> as_planned(const std::vector<TracedSend>& lines,
                                   const std::vector<TracedSend>& plan);
// Bytes sent by operations called in [from_us, to_us).
long long bytes_between(const std::vector<TracedSend>& sends, long long from_us, long long to_us);
// Bytes a second sent in [from_us, to_us), measured from the first send in it to the last: a
// line refilled a few dozen bytes at a time is sent to in bursts, which a window cut at any
// other moment would count a burst too many or too few.
double send_rate(const std::vector<TracedSend>& sends, long long from_us, long long to_us);

// The trace's time of the scroll and wrap test's heading, which stands on the screen from its
// first wait on, just after its "I 0"; -1 when the trace has none.
long long scroll_heading_us(const std::vector<TracedSend>& sends);

// How much later than planned the sends after a timed wait came. `planned` is the same run
// in the virtual world, where a wait lasts exactly its length: for each pair of sends that
// there lie exactly the waits between them apart, the real gap less the planned one.
struct WaitErrors {
  int pairs = 0;
  double largest_ms = 0;
  double median_ms = 0;
  int over_1ms = 0;                  // pairs more than 1 ms late
  int over_200us = 0;                // pairs more than 0.2 ms late
  std::vector<std::string> details;  // the pairs more than 1 ms late: where, how late
};
struct PlannedGap {
  std::size_t send_index = 0;  // the later send of the pair, counted in the trace
  long long gap_us = 0;        // what the waits between add up to
  int waits = 1;               // how many timed waits lie between
};
// `most_waits`: only the pairs with at most that many waits between (1: a wait alone, so that
// its error is that wait's own; each wait of a chain starts from its own start, and their
// errors add up).
WaitErrors wait_errors(const std::vector<TracedSend>& real, const std::vector<TracedSend>& plan,
                       const std::vector<PlannedGap>& gaps, int most_waits = 1 << 30);
// The counts, the largest and the median of these lateness figures, in ms; no details.
WaitErrors summarize_lateness(std::vector<double> late_ms);

// The stretch between two answers of the operator that took longest against the same
// stretch in the virtual world, where the line runs at exactly its speed and a wait lasts
// exactly its length; only stretches of a second or more that both runs agree on.
struct StretchLag {
  double percent = 0;
  double planned_s = 0;
  int stretches = 0;
  std::string where;  // the slowest one's first send
};
StretchLag slowest_stretch(const std::vector<TracedSend>& real, const std::vector<TracedSend>& plan,
                           const std::vector<std::pair<std::size_t, std::size_t>>& stretches);

// Bytes per second the model takes in the scroll and wrap test's stream when the line is no
// limit: its own bound in scrolling or in wrapping mode.
double model_bytes_per_second(bool scrolling);

}  // namespace kesta::bench
