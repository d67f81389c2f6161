#include "realtime/scale.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "realtime/measures.h"
#include "realtime/plan.h"

namespace kesta::bench {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Short, so that a hundred of them end within minutes; the scroll test is the busiest part.
constexpr int kRangeStart = 250, kRangeEnd = 251, kScrollSeconds = 10;

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The argument array is built before the fork, so the child has only system calls left to make
// before execv. There is no PATH search: argv[0] must be a path. The child exits with 126 if it
// can't enter the directory and 127 if execv fails, and the caller must reap the returned pid.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
            const std::string& directory) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// A count of -1 means the number was not found in the program's output.
struct Run {
  bool tcp = false;
  pid_t sim = -1, kesta = -1;
  fs::path dir;
  std::string port;
  int status = -1;
  long long sim_received = -1, sim_lost = -1, kesta_sent = -1;
  WaitErrors waits;
};

// The port in pl790-sim's banner, once it has written it.
std::string banner_port(const fs::path& out, bool tcp) {
  const std::regex port(tcp ? "tcp://127\\.0\\.0\\.1:[0-9]+" : "/dev/pts/[0-9]+");
  // The output is a file, so it is read again from the start each time: 400 tries 50 ms apart,
  // about 20 s, then an empty string.
  for (int i = 0; i < 400; ++i) {
    std::smatch m;
    const std::string text = read_all(out);
    if (std::regex_search(text, m, port)) return m.str();
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

// Takes the first match, so "received 1234" gives 1234, and -1 if there is none. The word goes
// into the pattern unescaped and must hold no regex characters.
long long number_after(const std::string& text, const std::string& word) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(word + " ([0-9]+)"))) return -1;
  return std::stoll(m[1]);
}

void report(const std::vector<Run>& runs, double seconds) {
  int failed = 0, late = 0, lossy = 0, over_200us = 0, pairs = 0;
  double largest = 0;
  for (const Run& r : runs) {
    if (r.status != 0) ++failed;
    if (r.waits.over_1ms > 0) ++late;
    over_200us += r.waits.over_200us;
    pairs += r.waits.pairs;
    if (r.sim_lost != 0 || r.sim_received != r.kesta_sent) ++lossy;
    if (r.waits.pairs > 0) largest = std::max(largest, r.waits.largest_ms);
  }
  std::printf(
      "| runs at once | ended otherwise than status 0 | runs with a wait over 1 ms late "
      "| waits over 0.2 ms late | largest wait error, ms | runs that lost bytes | "
      "wall time, s |\n|---|---|---|---|---|---|---|\n");
  std::printf("| %zu (%zu over tcp://) | %d | %d | %d of %d | %+.3f | %d | %.0f |\n", runs.size(),
              runs.size() / 2, failed, late, over_200us, pairs, largest, lossy, seconds);
  for (const Run& r : runs) {
    if (r.status == 0 && r.waits.over_1ms == 0 && r.sim_lost == 0 &&
        r.sim_received == r.kesta_sent) {
      continue;
    }
    std::printf(
        "%s %s: status %d, sent %lld, pl790-sim received %lld lost %lld, %d waits over 1 ms\n",
        r.tcp ? "tcp" : "pty", r.port.c_str(), r.status, r.kesta_sent, r.sim_received, r.sim_lost,
        r.waits.over_1ms);
    for (const std::string& d : r.waits.details) std::printf("  %s\n", d.c_str());
  }
}

}  // namespace

int run_scale(const std::string& kesta, const std::string& sim, const std::string& data_dir,
              int runs, int stagger_ms) {
  const fs::path base = fs::temp_directory_path() / ("kesta-scale-" + std::to_string(getpid()));
  std::vector<Run> all(static_cast<std::size_t>(runs));
  for (std::size_t i = 0; i < all.size(); ++i) {
    Run& r = all[i];
    r.tcp = i % 2 == 1;
    r.dir = base / std::to_string(i);
    fs::create_directories(r.dir);
    std::vector<std::string> argv = {sim, "--no-display"};
    if (r.tcp) argv.insert(argv.end(), {"--listen", "127.0.0.1:0"});
    r.sim = spawn(argv, r.dir / "sim.out", r.dir / "sim.err", "");
  }
  for (Run& r : all) r.port = banner_port(r.dir / "sim.out", r.tcp);
  const auto start = WallClock::now();
  for (Run& r : all) {
    r.kesta =
        spawn({kesta, r.port, "--cts", "yes", "--auto=1", "--range",
               std::to_string(kRangeStart) + "," + std::to_string(kRangeEnd), "--scroll-seconds",
               std::to_string(kScrollSeconds), "--trace", (r.dir / "trace.txt").string()},
              r.dir / "kesta.out", r.dir / "kesta.err", data_dir);
    if (stagger_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(stagger_ms));
  }
  for (Run& r : all) {
    int status = 0;
    waitpid(r.kesta, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const double seconds = std::chrono::duration<double>(WallClock::now() - start).count();
  // What is still in a pty reaches the model within a few seconds.
  std::this_thread::sleep_for(5s);
  const Plan plan = plan_run(true, kRangeStart, kRangeEnd, kScrollSeconds, data_dir.c_str());
  for (Run& r : all) {
    kill(r.sim, SIGTERM);
    waitpid(r.sim, nullptr, 0);
    const std::string sim_out = read_all(r.dir / "sim.out");
    r.sim_received = number_after(sim_out, "received");
    r.sim_lost = number_after(sim_out, "lost");
    r.kesta_sent = number_after(read_all(r.dir / "kesta.err"), "sent");
    r.waits =
        wait_errors(as_planned(read_trace_sends((r.dir / "trace.txt").string()).sends, plan.sends),
                    plan.sends, plan.gaps);
  }
  report(all, seconds);
  fs::remove_all(base);
  return 0;
}

}  // namespace kesta::bench
