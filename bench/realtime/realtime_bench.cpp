// The real-time benchmark: kesta run as a user runs it, in a terminal, for the whole
// demonstration (a short viewport range, then the scroll and wrap test), with both CTS
// answers, once with --simulate and once against pl790-sim through a pty. Prints one table of
// what the runs cost and how exactly they kept time. Run (about ten minutes):
//   build/kesta_realtime_bench [--kesta PATH] [--sim PATH] [--scroll-seconds N] [--only
//   simulate|pty]
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "realtime/measures.h"
#include "realtime/operator.h"
#include "realtime/plan.h"
#include "support/pty_session.h"

namespace kesta::bench {
namespace {

using namespace std::chrono_literals;

constexpr int kRangeStart = 250, kRangeEnd = 255;
constexpr double kLineBytesPerSecond = 960.0;
// What the scroll test without CTS sends in five passes and a switch, and the waits it makes.
constexpr double kWaitsBytesPerSecond = (5 * 129 + 11) / (5 * 0.66);

struct Setup {
  std::string kesta = KESTA_BINARY;
  std::string sim = PL790_SIM_BINARY;
  std::string data = std::string(KESTA_SOURCE_DIR) + "/data";
  int scroll_seconds = 60;
  std::string only;
  bool panel = true;  // --simulate in a terminal wide enough for the simulated display
  bool trace = true;  // without it: no wait errors, no rates from the trace
  bool cts_only = false;
  std::string keep_traces;  // a directory the traces are copied to
};

struct Config {
  bool simulate;
  bool cts_used;
  std::string name() const {
    return std::string(simulate ? "--simulate" : "pty + pl790-sim") +
           (cts_used ? ", CTS" : ", no CTS");
  }
};

struct Result {
  double kesta_cpu = -1, kesta_cpu_scroll = -1;
  double sim_cpu = -1, sim_cpu_scroll = -1;
  double calls_per_byte = -1, sim_calls_per_byte = -1;
  double scroll_rate = -1, wrap_rate = -1;  // bytes per second the display took
  double scroll_bound = -1, wrap_bound = -1;
  WaitErrors waits;
  StretchLag stretch;
  double idle_wakeups = -1, sim_idle_wakeups = -1;
  double sim_behind = -1;  // seconds pl790-sim still took bytes after kesta had ended
  std::string failure;
};

// The two terminals of a run: kesta's, and pl790-sim's when it runs. Both are read all the
// time, as a terminal would, or a program that draws a lot would stall writing.
class Rig {
 public:
  Rig(PtySession& kesta, PtySession* sim) : kesta_(kesta), sim_(sim) {}
  bool wait(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto until = WallClock::now() + timeout;
    while (!condition()) {
      if (WallClock::now() >= until) return false;
      kesta_.wait_until(condition, 20ms);
      if (sim_) sim_->pump();
      if (kesta_.wait_exit(0ms)) {
        throw std::runtime_error("kesta ended: " + kesta_.stderr_text() + kesta_.screen_text());
      }
    }
    return true;
  }
  void pass(std::chrono::milliseconds time) {
    wait([] { return false; }, time);
  }
  void expect_at(int row, int column, const std::string& text, std::chrono::milliseconds timeout) {
    const bool seen = wait(
        [&] { return kesta_.row_text(row).compare(column - 1, text.size(), text) == 0; }, timeout);
    if (!seen) throw std::runtime_error("never saw '" + text + "':\n" + kesta_.screen_text());
  }
  void expect(const std::string& text, std::chrono::milliseconds timeout) {
    if (!wait([&] { return kesta_.screen_text().find(text) != std::string::npos; }, timeout)) {
      throw std::runtime_error("never saw '" + text + "':\n" + kesta_.screen_text());
    }
  }

 private:
  PtySession& kesta_;
  PtySession* sim_;
};

// "received N" on a status line of the simulated display, or -1.
long long received_on(const PtySession& screen) {
  static const std::regex received("received ([0-9]+)");
  std::smatch m;
  const std::string text = screen.screen_text();
  if (!std::regex_search(text, m, received)) return -1;
  return std::stoll(m[1]);
}

PtySession::Options terminal(std::vector<std::string> argv, int rows, int columns) {
  PtySession::Options o;
  o.argv = std::move(argv);
  o.rows = rows;
  o.columns = columns;
  o.environment = {"LC_ALL=C.UTF-8"};
  o.separate_stderr = true;
  return o;
}

Result run_one(const Setup& setup, const Config& config, Operator& op) {
  Result r;
  // The trace goes to memory where there is a tmpfs for it: the benchmark measures the
  // program, not the disk under its trace.
  std::error_code ec;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
          ? std::filesystem::path("/dev/shm")
          : std::filesystem::temp_directory_path();
  const std::filesystem::path dir = base / ("kesta-realtime-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string trace = (dir / "trace.txt").string();
  std::filesystem::remove(trace);

  std::unique_ptr<PtySession> sim;
  std::vector<std::string> argv = {setup.kesta};
  if (config.simulate) {
    argv.push_back("--simulate");
  } else {
    sim = std::make_unique<PtySession>(terminal({setup.sim}, 24, 130));
    if (!sim->wait_for_text("pl790-sim on /dev/pts/")) throw std::runtime_error("no pl790-sim");
    std::smatch m;
    const std::string text = sim->screen_text();
    static const std::regex device("/dev/pts/[0-9]+");
    if (!std::regex_search(text, m, device)) throw std::runtime_error("no device in " + text);
    // Nobody connected yet: what the simulator does while it only waits.
    sim->wait_until([] { return false; }, 1s);
    const ProcSample from = sample_process(sim->pid());
    sim->wait_until([] { return false; }, 5s);
    r.sim_idle_wakeups = wakeups_per_second(from, sample_process(sim->pid()));
    argv.push_back(m.str());
  }
  if (setup.trace) argv.insert(argv.end(), {"--trace", trace});
  for (const std::string& a : op.arguments(config.cts_used)) argv.push_back(a);
  // Wide enough for the simulated display beside the screen, as a user would have it.
  const bool wide = config.simulate && setup.panel;
  PtySession::Options o = terminal(argv, wide ? 50 : 25, wide ? 210 : 80);
  o.working_directory = setup.data;
  PtySession kesta(o);
  Rig rig(kesta, sim.get());
  const ProcSample start = sample_process(kesta.pid());
  const ProcSample sim_start = sim ? sample_process(sim->pid()) : ProcSample{};

  rig.expect("Is the PL790 CTS used?", 10s);
  op.answer_cts(kesta, config.cts_used);
  const char* end_texts[] = {
      "End of LCD1:", "End of LCD2:", "End of LCD3:", "End of LCD4:", "End of LCD5:"};
  for (const char* end_text : end_texts) {
    rig.expect_at(22, 1, end_text, 300s);
    if (end_text == end_texts[0]) {
      // The display finishes what it was sent; then nothing changes until Enter.
      rig.pass(3s);
      const ProcSample from = sample_process(kesta.pid());
      rig.pass(5s);
      r.idle_wakeups = wakeups_per_second(from, sample_process(kesta.pid()));
    }
    op.go_on(kesta);
  }
  rig.expect_at(8, 20, "Start Value", 60s);
  op.answer_range(kesta, kRangeStart, kRangeEnd);
  rig.expect_at(22, 1, "End of LCD6:", 120s);
  op.go_on(kesta);
  rig.expect_at(10, 20, "Test PL790 Scroll/Wrap Functions", 30s);
  const auto scroll_seen = WallClock::now();
  const ProcSample scroll_start = sample_process(kesta.pid());
  const ProcSample sim_scroll_start = sim ? sample_process(sim->pid()) : ProcSample{};

  PtySession& display = sim ? *sim : kesta;
  const auto seconds = std::chrono::seconds(setup.scroll_seconds);
  const auto half = config.cts_used ? seconds / 2 : seconds;
  rig.pass(3s);
  const auto window_from = WallClock::now();
  auto calls = std::make_unique<SyscallCount>(kesta.pid(), open_descriptor(kesta.pid(), trace));
  std::unique_ptr<SyscallCount> sim_calls;
  if (sim) sim_calls = std::make_unique<SyscallCount>(sim->pid(), -1);
  const long long received_from = received_on(display);
  rig.wait([&] { return WallClock::now() >= scroll_seen + half; }, seconds);
  const long long received_at_switch = received_on(display);
  const auto switched = WallClock::now();
  long long received_wrap_from = -1;
  std::chrono::steady_clock::time_point wrap_from;
  if (config.cts_used) {
    op.switch_mode(kesta);
    // Through a pty the switch waits behind what kesta sent ahead while the model scrolled:
    // the display's own status line says when it wraps.
    rig.wait([&] { return display.screen_text().find("| wrapping |") != std::string::npos; },
             seconds);
    rig.pass(2s);
    received_wrap_from = received_on(display);
    wrap_from = WallClock::now();
    rig.wait([&] { return WallClock::now() >= scroll_seen + seconds; }, seconds);
  }
  const long long received_to = received_on(display);
  const auto window_to = WallClock::now();
  const std::optional<long> kesta_calls = calls->stop();
  const std::optional<long> simulator_calls = sim_calls ? sim_calls->stop() : std::nullopt;
  const ProcSample scroll_end = sample_process(kesta.pid());
  const ProcSample sim_scroll_end = sim ? sample_process(sim->pid()) : ProcSample{};
  op.end(kesta);
  rig.expect(" END OF LCD DEMO ", 60s);
  const ProcSample end = sample_process(kesta.pid());
  const ProcSample sim_end = sim ? sample_process(sim->pid()) : ProcSample{};
  const auto status = kesta.wait_exit(60s);
  if (!status || status->code != 0) r.failure = "kesta did not end with status 0";
  if (sim) {
    // What waited in the pty reaches the display after kesta has gone.
    const auto ended = WallClock::now();
    auto changed = ended;
    for (long long seen = received_on(*sim); WallClock::now() - changed < 3s;) {
      sim->wait_until([] { return false; }, 100ms);
      const long long now_seen = received_on(*sim);
      if (now_seen != seen) {
        seen = now_seen;
        changed = WallClock::now();
      }
    }
    r.sim_behind = std::chrono::duration<double>(changed - ended).count();
    sim->send_signal(SIGTERM);
    sim->wait_exit(10s);
  }

  r.kesta_cpu = cpu_share(start, end);
  r.kesta_cpu_scroll = cpu_share(scroll_start, scroll_end);
  if (sim) {
    r.sim_cpu = cpu_share(sim_start, sim_end);
    r.sim_cpu_scroll = cpu_share(sim_scroll_start, sim_scroll_end);
  }
  const auto rate = [](long long from, long long to, auto t0, auto t1) {
    const double s = std::chrono::duration<double>(t1 - t0).count();
    return from < 0 || to < 0 || s <= 0 ? -1.0 : static_cast<double>(to - from) / s;
  };
  // What the display took, as its status line counts it (drawn at most ten times a second).
  r.scroll_rate = rate(received_from, received_at_switch, window_from, switched);
  r.scroll_bound = config.cts_used ? std::min(kLineBytesPerSecond, model_bytes_per_second(true))
                                   : kWaitsBytesPerSecond;
  if (config.cts_used) {
    r.wrap_rate = rate(received_wrap_from, received_to, wrap_from, window_to);
    r.wrap_bound = std::min(kLineBytesPerSecond, model_bytes_per_second(false));
  }

  // The trace's times count from the link's opening; the scroll test's heading stands on the
  // screen from its first wait on, just after its "I 0".
  const std::vector<TracedSend> sends = read_trace_sends(trace);
  long long heading_ms = -1;
  for (std::size_t i = 4; i + 3 < sends.size() && heading_ms < 0; ++i) {
    if (sends[i].bytes == " " && sends[i + 1].bytes == "!" && sends[i + 2].bytes == "\"") {
      heading_ms = sends[i - 4].at_ms;
    }
  }
  // Without a trace, the display's count stands in for the bytes sent.
  long long sent = received_from >= 0 && received_to >= 0 ? received_to - received_from : -1;
  if (heading_ms >= 0) {
    const auto to_trace = [&](WallClock::time_point t) {
      return heading_ms +
             std::chrono::duration_cast<std::chrono::milliseconds>(t - scroll_seen).count();
    };
    sent = bytes_between(sends, to_trace(window_from), to_trace(window_to));
    if (config.simulate) {
      // The simulated line holds no more than its FIFO: what was sent is what the display
      // took, and the trace times it to the millisecond.
      const auto traced_rate = [&](auto t0, auto t1) {
        return send_rate(sends, to_trace(t0), to_trace(t1));
      };
      r.scroll_rate = traced_rate(window_from, switched);
      if (config.cts_used) r.wrap_rate = traced_rate(wrap_from, window_to);
    }
  }
  if (kesta_calls && sent > 0) r.calls_per_byte = static_cast<double>(*kesta_calls) / sent;
  if (simulator_calls && received_from >= 0 && received_to > received_from) {
    r.sim_calls_per_byte = static_cast<double>(*simulator_calls) / (received_to - received_from);
  }
  const Plan plan =
      plan_run(config.cts_used, kRangeStart, kRangeEnd, setup.scroll_seconds, setup.data.c_str());
  r.waits = wait_errors(sends, plan.sends, plan.gaps);
  r.stretch = slowest_stretch(sends, plan.sends, plan.stretches);
  if (!setup.keep_traces.empty() && setup.trace) {
    std::string name = config.name();
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    std::filesystem::create_directories(setup.keep_traces);
    std::filesystem::copy_file(trace, std::filesystem::path(setup.keep_traces) / (name + ".txt"),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  std::filesystem::remove_all(dir);
  return r;
}

std::string cell(double v, const char* format, double bound = -1) {
  if (v < 0) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  std::string s = buf;
  if (bound > 0) {
    std::snprintf(buf, sizeof buf, " of %.0f (%.1f %%)", bound, 100.0 * v / bound);
    s += buf;
  }
  return s;
}

void print_table(const std::vector<Config>& configs, const std::vector<Result>& results) {
  std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"kesta CPU, whole run", {}},
      {"kesta CPU, scroll test", {}},
      {"pl790-sim CPU, whole run", {}},
      {"pl790-sim CPU, scroll test", {}},
      {"kesta syscalls per byte sent, scroll test", {}},
      {"pl790-sim syscalls per byte taken", {}},
      {"scroll test B/s taken, scrolling (bound)", {}},
      {"scroll test B/s taken, wrapping (bound)", {}},
      {"largest wait error, ms (median; over 1 ms of waits)", {}},
      {"slowest section against the virtual world (its length)", {}},
      {"kesta wake-ups/s at an idle prompt", {}},
      {"pl790-sim wake-ups/s, nobody connected", {}},
      {"pl790-sim still taking bytes after kesta ended, s", {}},
  };
  for (const Result& r : results) {
    rows[0].second.push_back(cell(r.kesta_cpu, "%.2f %%"));
    rows[1].second.push_back(cell(r.kesta_cpu_scroll, "%.2f %%"));
    rows[2].second.push_back(cell(r.sim_cpu, "%.2f %%"));
    rows[3].second.push_back(cell(r.sim_cpu_scroll, "%.2f %%"));
    rows[4].second.push_back(cell(r.calls_per_byte, "%.2f"));
    rows[5].second.push_back(cell(r.sim_calls_per_byte, "%.2f"));
    rows[6].second.push_back(cell(r.scroll_rate, "%.0f", r.scroll_bound));
    rows[7].second.push_back(cell(r.wrap_rate, "%.0f", r.wrap_bound));
    char waits[64];
    std::snprintf(waits, sizeof waits, "%+.0f (%+.0f; %d of %d)", r.waits.largest_ms,
                  r.waits.median_ms, r.waits.over_1ms, r.waits.pairs);
    rows[8].second.push_back(r.waits.pairs > 0 ? waits : "-");
    char stretch[64];
    std::snprintf(stretch, sizeof stretch, "%+.2f %% (%.1f s)", r.stretch.percent,
                  r.stretch.planned_s);
    rows[9].second.push_back(r.stretch.stretches > 0 ? stretch : "-");
    rows[10].second.push_back(cell(r.idle_wakeups, "%.1f"));
    rows[11].second.push_back(cell(r.sim_idle_wakeups, "%.1f"));
    rows[12].second.push_back(cell(r.sim_behind, "%.1f"));
  }
  std::printf("| measure |");
  for (const Config& c : configs) std::printf(" %s |", c.name().c_str());
  std::printf("\n|---|");
  for (std::size_t i = 0; i < configs.size(); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& [name, cells] : rows) {
    std::printf("| %s |", name.c_str());
    for (const std::string& c : cells) std::printf(" %s |", c.c_str());
    std::printf("\n");
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    for (const std::string& d : results[i].waits.details) {
      std::printf("\n%s: %s", configs[i].name().c_str(), d.c_str());
    }
    if (!results[i].stretch.where.empty()) {
      std::printf("\n%s: slowest section from %s", configs[i].name().c_str(),
                  results[i].stretch.where.c_str());
    }
    if (!results[i].failure.empty()) {
      std::printf("\n%s: %s\n", configs[i].name().c_str(), results[i].failure.c_str());
    }
  }
  std::printf(
      "\nSystem calls counted with %s; the trace file's writes left out where it can tell. The "
      "trace is written to a tmpfs where there is one.\n",
      SyscallCount::perf_counts() ? "perf stat" : "strace -c -f (which slows each call)");
  std::printf(
      "Wait errors from the trace (1 ms steps): each send after timed waits against the "
      "same run in the virtual world.\n");
}

int main_with(int argc, char** argv) {
  Setup setup;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--kesta" && has_value) {
      setup.kesta = argv[++i];
    } else if (a == "--sim" && has_value) {
      setup.sim = argv[++i];
    } else if (a == "--scroll-seconds" && has_value) {
      setup.scroll_seconds = std::stoi(argv[++i]);
    } else if (a == "--only" && has_value) {
      setup.only = argv[++i];
    } else if (a == "--no-panel") {
      setup.panel = false;
    } else if (a == "--no-trace") {
      setup.trace = false;
    } else if (a == "--cts-only") {
      setup.cts_only = true;
    } else if (a == "--keep-traces" && has_value) {
      setup.keep_traces = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: kesta_realtime_bench [--kesta PATH] [--sim PATH] [--scroll-seconds N] "
          "[--only simulate|pty] [--cts-only] [--no-panel] [--no-trace] [--keep-traces DIR]\n");
      return 2;
    }
  }
  // The programs run in the pictures' directory.
  setup.kesta = std::filesystem::absolute(setup.kesta).string();
  setup.sim = std::filesystem::absolute(setup.sim).string();
  std::vector<Config> configs;
  for (const bool simulate : {true, false}) {
    if (!setup.only.empty() && setup.only != (simulate ? "simulate" : "pty")) continue;
    for (const bool cts : {true, false}) {
      if (cts || !setup.cts_only) configs.push_back({simulate, cts});
    }
  }
  KeysOperator op;
  std::vector<Result> results;
  for (const Config& c : configs) {
    std::fprintf(stderr, "running %s ...\n", c.name().c_str());
    try {
      results.push_back(run_one(setup, c, op));
    } catch (const std::exception& e) {
      Result failed;
      failed.failure = e.what();
      results.push_back(failed);
    }
  }
  print_table(configs, results);
  return 0;
}

}  // namespace
}  // namespace kesta::bench

int main(int argc, char** argv) { return kesta::bench::main_with(argc, argv); }
