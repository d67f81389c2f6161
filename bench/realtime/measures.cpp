#include "realtime/measures.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "sim/controller.h"
#include "sim/trace/trace_file.h"

namespace kesta::bench {

namespace {

// Runs `argv` with its input, output and errors on /dev/null; returns its pid, or -1.
pid_t spawn_quietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// perf stat -x, lines: "count,unit,event,..."; the count of `event`, or -1.
long perf_count(const std::string& output, const std::string& event) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find(',');
    if (first == std::string::npos) continue;
    const auto second = line.find(',', first + 1);
    const auto third = line.find(',', second + 1);
    if (second == std::string::npos) continue;
    // The event is the third field: "1234,,raw_syscalls:sys_enter,..." has it between the second
    // and third commas. With no third comma the length is huge and substr stops at the end of the
    // line.
    if (line.substr(second + 1, third - second - 1) != event) continue;
    try {
      return std::stol(line.substr(0, first));
    } catch (...) {
      // perf puts text such as "<not counted>" where it has no number, and stol throws on it.
      return -1;
    }
  }
  return -1;
}

// strace -c's last line: "100.00  seconds  usecs/call  calls  [errors]  total".
long strace_total(const std::string& output) {
  std::istringstream in(output);
  long total = -1;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // The calls are the fourth word with or without an errors column, which comes after them:
    // "100.00 0.002 10 200 total" and "100.00 0.002 10 200 3 total" both give 200.
    if (w.size() >= 5 && w.back() == "total") total = std::stol(w[3]);
  }
  return total;
}

// The time on a CPU of every thread of `pid`, from /proc/PID/task/*/schedstat; nullopt where
// the kernel keeps no such count.
std::optional<double> scheduled_seconds(pid_t pid) {
  std::error_code ec;
  long long ns = 0;
  bool any = false;
  // With `ec`, a process that is already gone gives an empty range instead of an exception, and so
  // nullopt below.
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    long long on_cpu = 0;
    if (in >> on_cpu) {
      ns += on_cpu;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return static_cast<double>(ns) / 1e9;
}

}  // namespace

ProcSample sample_process(pid_t pid) {
  ProcSample s;
  s.at = WallClock::now();
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold spaces and parentheses, so the fields are counted from
  // the last closing one.
  const auto close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return s;
  std::istringstream fields(stat.substr(close_paren + 2));
  std::vector<std::string> f;
  for (std::string word; fields >> word;) f.push_back(word);
  // After the name: state is field 3, utime 14 and stime 15 (1-based in proc(5)).
  if (f.size() < 13) return s;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  // f[0] is field 3, so field n is f[n - 3]: utime is f[11] and stime f[12], which is why 13 words
  // are needed. Clock ticks become seconds here.
  s.cpu_seconds = (std::stod(f[11]) + std::stod(f[12])) / tick;
  // The scheduler's own count, in nanoseconds, for every thread that still runs: a tenth of a
  // per cent of a minute is a handful of the clock ticks above.
  if (const std::optional<double> exact = scheduled_seconds(pid)) s.cpu_seconds = *exact;
  std::istringstream status(read_all("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    // The match is at the start of the line, so "nonvoluntary_ctxt_switches:" is not taken for it.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      s.wakeups = std::stol(line.substr(line.find(':') + 1));
    }
  }
  // Set last: a sample given up earlier stays invalid, and the share and rate functions answer -1
  // for it.
  s.valid = true;
  return s;
}

double cpu_share(const ProcSample& from, const ProcSample& to) {
  const double wall = std::chrono::duration<double>(to.at - from.at).count();
  if (!from.valid || !to.valid || wall <= 0) return -1;
  // 0.5 s of CPU in 10 s is 5 per cent; several threads at once can take it past 100.
  return 100.0 * (to.cpu_seconds - from.cpu_seconds) / wall;
}

double wakeups_per_second(const ProcSample& from, const ProcSample& to) {
  const double wall = std::chrono::duration<double>(to.at - from.at).count();
  if (!from.valid || !to.valid || wall <= 0) return -1;
  return static_cast<double>(to.wakeups - from.wakeups) / wall;
}

bool SyscallCount::perf_counts() {
  // Tried on a trivial command the first time and remembered for the life of the process, since
  // perf may be missing or not allowed to read this event.
  static const bool works = [] {
    return std::system("perf stat -x, -e raw_syscalls:sys_enter true >/dev/null 2>&1") == 0;
  }();
  return works;
}

SyscallCount::SyscallCount(pid_t pid, int excluded_fd) {
  // Together with the pid this gives each counter of a process its own output file.
  static int serial = 0;
  output_ = (std::filesystem::temp_directory_path() /
             ("kesta-bench-" + std::to_string(getpid()) + "-" + std::to_string(++serial)))
                .string();
  with_perf_ = perf_counts();
  if (with_perf_) {
    std::vector<std::string> argv = {
        "perf", "stat", "-x,", "-o", output_, "-e", "raw_syscalls:sys_enter"};
    if (excluded_fd >= 0) {
      excluding_ = true;
      // perf applies --filter to the event just before it, so only the writes are narrowed to this
      // descriptor. The first event still counts every call, these writes among them, and stop()
      // subtracts them.
      argv.insert(argv.end(), {"-e", "syscalls:sys_enter_write", "--filter",
                               "fd == " + std::to_string(excluded_fd)});
    }
    argv.insert(argv.end(), {"-p", std::to_string(pid)});
    counter_pid_ = spawn_quietly(argv);
  } else {
    counter_pid_ = spawn_quietly({"strace", "-c", "-f", "-o", output_, "-p", std::to_string(pid)});
  }
  // Both need a moment to attach; what they miss of it is a sliver of the window.
  usleep(200'000);
}

SyscallCount::~SyscallCount() {
  // A counter still attached is ended first, so that it cannot write its report after the file is
  // removed.
  if (counter_pid_ > 0) stop();
  std::filesystem::remove(output_);
}

std::optional<long> SyscallCount::stop() {
  if (counter_pid_ <= 0) return std::nullopt;
  // On SIGINT both tools detach and write their totals. Waiting for the exit makes sure the file
  // is complete before it is read; setting the pid to -1 makes a second stop() return nullopt.
  kill(counter_pid_, SIGINT);
  waitpid(counter_pid_, nullptr, 0);
  counter_pid_ = -1;
  const std::string out = read_all(output_);
  if (with_perf_) {
    const long all = perf_count(out, "raw_syscalls:sys_enter");
    if (all < 0) return std::nullopt;
    // A missing write count, -1, is taken as 0; subtracted as it is, it would add a call.
    const long excluded =
        excluding_ ? std::max(0L, perf_count(out, "syscalls:sys_enter_write")) : 0;
    return all - excluded;
  }
  const long all = strace_total(out);
  if (all < 0) return std::nullopt;
  return all;
}

int open_descriptor(pid_t pid, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The links under /proc/PID/fd hold resolved absolute paths, so a relative path or one through a
  // symlink has to be resolved before the comparison.
  const fs::path wanted = fs::weakly_canonical(path, ec);
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec) == wanted) {
      return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

TracedSends read_trace_sends(const std::string& path) {
  // Read as every reader of traces reads them: plain or compressed, to a wrong line or the end.
  TracedSends traced;
  std::ifstream in(path, std::ios::binary);
  pl790::TraceReader reader(in);
  if (reader.header().microseconds) traced.step_us = 1;
  while (const auto r = reader.next()) {
    if (r->direction != pl790::TraceRecord::Direction::kTx) continue;
    traced.sends.push_back({r->at / pl790::kMicrosecond, r->bytes});
  }
  return traced;
}

std::vector<TracedSend> as_planned(const std::vector<TracedSend>& lines,
                                   const std::vector<TracedSend>& plan) {
  std::vector<TracedSend> sends;
  std::size_t line = 0, taken = 0;  // the bytes of lines[line] already given to a send
  for (const TracedSend& p : plan) {
    if (line >= lines.size()) break;
    if (p.bytes.empty()) {
      sends.push_back({lines[line].at_us, ""});
      continue;
    }
    const std::string_view rest = std::string_view(lines[line].bytes).substr(taken);
    if (!rest.starts_with(p.bytes)) break;  // the runs part here
    sends.push_back({lines[line].at_us, p.bytes});
    taken += p.bytes.size();
    if (taken == lines[line].bytes.size()) ++line, taken = 0;
  }
  if (taken != 0) return sends;
  sends.insert(sends.end(), lines.begin() + static_cast<std::ptrdiff_t>(line), lines.end());
  return sends;
}

long long bytes_between(const std::vector<TracedSend>& sends, long long from_us, long long to_us) {
  long long bytes = 0;
  for (const TracedSend& s : sends) {
    if (s.at_us >= from_us && s.at_us < to_us) bytes += static_cast<long long>(s.bytes.size());
  }
  return bytes;
}

double send_rate(const std::vector<TracedSend>& sends, long long from_us, long long to_us) {
  long long first = -1, last = -1;
  for (const TracedSend& s : sends) {
    if (s.at_us < from_us || s.at_us >= to_us) continue;
    if (first < 0) first = s.at_us;
    last = s.at_us;
  }
  if (first < 0 || last <= first) return -1;
  // The last send's own bytes are not counted, since the time they fill comes after it: sends of
  // 48 bytes at 0, 50 and 100 ms make 96 bytes in 0.1 s, 960 a second.
  return static_cast<double>(bytes_between(sends, first, last)) * 1e6 /
         static_cast<double>(last - first);
}

long long scroll_heading_us(const std::vector<TracedSend>& sends) {
  // Codes 32, 33 and 34, each sent alone, mark the start of the test's stream, and the heading is
  // the fourth send before them. Starting at 4 keeps i - 4 in range.
  for (std::size_t i = 4; i + 3 < sends.size(); ++i) {
    if (sends[i].bytes == " " && sends[i + 1].bytes == "!" && sends[i + 2].bytes == "\"") {
      return sends[i - 4].at_us;
    }
  }
  return -1;
}

WaitErrors wait_errors(const std::vector<TracedSend>& real, const std::vector<TracedSend>& plan,
                       const std::vector<PlannedGap>& gaps, int most_waits) {
  std::vector<double> errors;
  std::vector<std::string> details;
  // The runs agree send for send until the operator's timing makes them part.
  std::size_t agree = 0;
  while (agree < real.size() && agree < plan.size() && real[agree].bytes == plan[agree].bytes) {
    ++agree;
  }
  for (const PlannedGap& g : gaps) {
    // Index 0 has no send before it, and from `agree` on the two runs no longer show the same
    // sends, so their times cannot be compared.
    if (g.send_index == 0 || g.send_index >= agree || g.waits > most_waits) continue;
    // Sends at 100,000 and 153,500 µs with 50,000 of waits planned are 3,500 late. An early send
    // gives a negative figure, which is kept.
    const long long late = real[g.send_index].at_us - real[g.send_index - 1].at_us - g.gap_us;
    errors.push_back(static_cast<double>(late) / 1000.0);
    if (late > 1000) {
      details.push_back("send " + std::to_string(g.send_index) + " at " +
                        std::to_string(real[g.send_index].at_us / 1000) +
                        " ms: " + std::to_string(late) + " us late after " +
                        std::to_string(g.gap_us / 1000) + " ms of waits");
    }
  }
  WaitErrors w = summarize_lateness(std::move(errors));
  w.details = std::move(details);
  return w;
}

WaitErrors summarize_lateness(std::vector<double> late_ms) {
  WaitErrors w;
  w.pairs = static_cast<int>(late_ms.size());
  for (const double late : late_ms) {
    // A figure above 1 ms counts in both totals. For 0.1, 0.3, 0.5 and 2.0 they are 3 and 1, and
    // the median is the upper of the middle two, 0.5.
    if (late > 0.2) ++w.over_200us;
    if (late > 1.0) ++w.over_1ms;
  }
  if (late_ms.empty()) return w;
  std::sort(late_ms.begin(), late_ms.end());
  w.largest_ms = late_ms.back();
  w.median_ms = late_ms[late_ms.size() / 2];
  return w;
}

StretchLag slowest_stretch(const std::vector<TracedSend>& real, const std::vector<TracedSend>& plan,
                           const std::vector<std::pair<std::size_t, std::size_t>>& stretches) {
  std::size_t agree = 0;
  while (agree < real.size() && agree < plan.size() && real[agree].bytes == plan[agree].bytes) {
    ++agree;
  }
  StretchLag slowest;
  // Below what a stretch can reach by running slow, so the first such one replaces it. When none
  // qualifies it stays -100 with `stretches` at 0, so that count has to be looked at first.
  slowest.percent = -100;
  for (const auto& [first, last] : stretches) {
    // The last stretch ends with the operator's F2, at another moment in each run.
    if (last + 1 >= agree) continue;
    // In whole milliseconds: 2,000 planned and 2,100 taken is 5 per cent. Under a second, a delay
    // of a few milliseconds would already weigh heavily.
    const long long planned = (plan[last].at_us - plan[first].at_us) / 1000;
    if (planned < 1000) continue;
    const long long took = (real[last].at_us - real[first].at_us) / 1000;
    const double percent =
        100.0 * static_cast<double>(took - planned) / static_cast<double>(planned);
    ++slowest.stretches;
    if (percent > slowest.percent) {
      slowest.percent = percent;
      slowest.planned_s = static_cast<double>(planned) / 1000.0;
      slowest.where = "send " + std::to_string(first) + " (" + std::to_string(took) + " ms, " +
                      std::to_string(planned) + " planned), first bytes '" +
                      real[first].bytes.substr(0, 12) + "'";
    }
  }
  return slowest;
}

double model_bytes_per_second(bool scrolling) {
  pl790::Controller c;
  pl790::Nanos t = 0;
  const auto feed = [&](std::uint8_t b) {
    // The line is no limit: a byte comes the moment the buffer has room below the high mark.
    while (c.buffered() + 1 >= pl790::kHighMark) {
      // The buffer empties only as simulated time moves on, so time jumps to the controller's next
      // event; max keeps it from running backwards.
      t = std::max(t, c.next_event());
      c.advance(t);
    }
    c.receive(b, t);
  };
  for (char ch : std::string("\x03\rI 0\r\x03\r") + (scrolling ? "M 0,07h\r" : "M 0,06h\r")) {
    feed(static_cast<std::uint8_t>(ch));
  }
  feed(pl790::kEot);
  const auto drain = [&] {
    while (c.buffered() > 0) c.advance(t = std::max(t, c.next_event()));
  };
  // The set-up commands are worked off before the clock is read, so their time is not in the
  // result.
  drain();
  // Long enough that the last byte's own work, not counted, is a sliver of the whole.
  const pl790::Nanos start = t;
  long long bytes = 0;
  for (int pass = 0; pass < 100; ++pass) {
    // 129 codes in 100 passes make 12,900 bytes; if the model took 6 simulated seconds for them,
    // the result would be 2,150 a second.
    for (int code = 32; code <= 160; ++code, ++bytes) feed(static_cast<std::uint8_t>(code));
  }
  drain();
  return static_cast<double>(bytes) * 1e9 /
         static_cast<double>(std::max<pl790::Nanos>(1, t - start));
}

}  // namespace kesta::bench
