/*
 * Measures the CPU an xterm spends on showing kesta: it starts a virtual X server and an xterm
 * with kesta as its command, samples both processes through /proc about four times a second until
 * xterm ends, and turns pairs of samples into shares. The trace is read only after the run, to
 * find the samples taken while the display scrolled. A share that could not be had stays -1;
 * `failure` is filled in for missing programs and for a run too short for two samples.
 */
#include "realtime/emulator.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "realtime/measures.h"

namespace kesta::bench {

namespace {

using namespace std::chrono_literals;

bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& directory) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp(args[0], args.data());
    // _exit and not exit: the child must not flush the stdio buffers or run the exit handlers it
    // copied from the parent.
    _exit(127);
  }
  return pid;
}

// The first child of `pid` (xterm's shell-less child: kesta), or -1.
pid_t child_of(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

void stop(pid_t pid) {
  // A failed fork's -1 must not reach kill, which would signal every process it may.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

EmulatorRun run_in_xterm(const std::string& kesta, const std::string& data_dir,
                         const std::string& trace, const std::string& range,
                         int scroll_seconds) {
  EmulatorRun run;
  if (!on_path("Xvfb") || !on_path("xterm")) {
    run.failure = "needs Xvfb and xterm (Debian packages xvfb, xterm)";
    return run;
  }
  // From 90 to 189, by pid, so that two runs at once seldom meet: pid 4321 gives 90 + 21, display
  // :111.
  const int number = 90 + static_cast<int>(getpid() % 100);
  const std::string display = ":" + std::to_string(number);
  const pid_t server =
      spawn({"Xvfb", display, "-screen", "0", "1920x1200x24", "-nolisten", "tcp"}, "");
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  // The socket appears once the server can be reached; after 100 looks, about 5 s, xterm is
  // started regardless.
  for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(50ms);
  setenv("LC_ALL", "C.UTF-8", 1);
  const pid_t xterm = spawn({"xterm", "-display", display, "-geometry", "210x50", "-u8", "-e",
                             kesta, "--simulate", "--cts", "yes", "--auto=1", "--range",
                             range, "--scroll-seconds", std::to_string(scroll_seconds),
                             "--trace", trace},
                            data_dir);
  std::vector<ProcSample> samples;
  ProcSample kesta_start, kesta_last;
  // WNOHANG gives 0 while xterm runs; the call that ends the loop also reaps it, so only the
  // server is left to stop.
  for (int status = 0; waitpid(xterm, &status, WNOHANG) == 0;) {
    const ProcSample s = sample_process(xterm);
    if (s.valid) samples.push_back(s);
    if (!kesta_start.valid) {
      if (const pid_t child = child_of(xterm); child > 0) kesta_start = sample_process(child);
    } else if (const pid_t child = child_of(xterm); child > 0) {
      kesta_last = sample_process(child);
    }
    std::this_thread::sleep_for(250ms);
  }
  const auto ended = WallClock::now();
  stop(server);
  if (samples.size() < 2) {
    run.failure = "xterm ended at once";
    return run;
  }
  run.cpu = cpu_share(samples.front(), samples.back());
  run.kesta_cpu = cpu_share(kesta_start, kesta_last);
  // The trace's times against the wall clock: its last send came just before kesta ended.
  const std::vector<TracedSend> sends = read_trace_sends(trace).sends;
  const long long heading = scroll_heading_us(sends);
  if (heading < 0 || sends.empty()) return run;
  // With the last send stamped 60 s, the trace's 20 s lies 40 s before `ended`.
  const auto wall = [&](long long us) {
    return ended - std::chrono::microseconds(sends.back().at_us - us);
  };
  // The first three seconds and the last one are left out: 30 s of scrolling are measured from 3 s
  // to 29 s after the heading.
  const auto from = wall(heading + 3'000'000);
  const auto to = wall(heading + (scroll_seconds - 1) * 1'000'000LL);
  const ProcSample* first = nullptr;
  const ProcSample* last = nullptr;
  for (const ProcSample& s : samples) {
    if (s.at >= from && first == nullptr) first = &s;
    if (s.at <= to) last = &s;
  }
  if (first != nullptr && last != nullptr && last->at > first->at) {
    run.cpu_scroll = cpu_share(*first, *last);
  }
  return run;
}

}  // namespace kesta::bench
