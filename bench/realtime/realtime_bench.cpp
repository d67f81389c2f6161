// The real-time benchmark: kesta run as a user runs it, in a terminal, for the whole
// demonstration (a short viewport range, then the scroll and wrap test), with both CTS
// answers, once with --simulate and once against pl790-sim through a pty. Prints one table of
// what the runs cost and how exactly they kept time. Run (about ten minutes):
//   build/kesta_realtime_bench [--kesta PATH] [--sim PATH] [--scroll-seconds N] [--only
//   simulate|pty]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "realtime/emulator.h"
#include "realtime/measures.h"
#include "realtime/operator.h"
#include "realtime/peers.h"
#include "realtime/plan.h"
#include "realtime/scale.h"
#include "realtime/timer_floor.h"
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
  bool trace_gz = false;    // the trace written compressed (--trace FILE.gz)
  bool xterm = true;        // the terminal emulator's own CPU, in a real xterm under Xvfb
  int scale = 0;            // > 0: only the scale run, this many at once
  int stagger_ms = 0;       // between the scale run's starts
};

// How kesta reaches the software PL790, or which other program sends it the same bytes.
enum class Kind { kSimulate, kPty, kTcp, kRfc2217, kFloor, kPv, kXterm };

struct Config {
  Kind kind;
  bool cts_used;
  std::string name() const {
    const char* names[] = {
        "--simulate",           "pty + pl790-sim",   "tcp:// + pl790-sim --listen",
        "rfc2217:// + ser2net", "floor writer, pty", "pv -L 960, pty",
        "--simulate in xterm"};
    std::string name = names[static_cast<int>(kind)];
    if (kind == Kind::kFloor || kind == Kind::kPv) return name;
    return name + (cts_used ? ", CTS" : ", no CTS");
  }
  bool simulate() const { return kind == Kind::kSimulate || kind == Kind::kXterm; }
  const char* only_name() const {
    const char* names[] = {"simulate", "pty", "tcp", "rfc2217", "floor", "pv", "xterm"};
    return names[static_cast<int>(kind)];
  }
};

struct Result {
  double kesta_cpu = -1, kesta_cpu_scroll = -1;
  double sim_cpu = -1, sim_cpu_scroll = -1;
  double calls_per_byte = -1, sim_calls_per_byte = -1;
  double scroll_rate = -1, wrap_rate = -1;  // bytes per second the display took
  double scroll_bound = -1, wrap_bound = -1;
  WaitErrors waits;
  WaitErrors single_waits;  // the pairs with one wait alone between them
  long long stamp_step_us = 1000;
  StretchLag stretch;
  double idle_wakeups = -1, sim_idle_wakeups = -1;
  double sim_behind = -1;      // seconds pl790-sim still took bytes after kesta had ended
  double terminal_rate = -1;   // bytes a second kesta wrote to its terminal in the scroll test
  double trace_per_byte = -1;  // bytes of trace file a byte the display took, scroll test
  double emulator_cpu = -1, emulator_cpu_scroll = -1;  // the terminal emulator's (xterm)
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

// pl790-sim drawing its display in a terminal of its own, as a user runs it.
std::unique_ptr<PtySession> start_simulator(const Setup& setup, std::vector<std::string> args) {
  args.insert(args.begin(), setup.sim);
  return std::make_unique<PtySession>(terminal(args, 24, 130));
}

// The port pl790-sim names in its banner: its pty, or its TCP port.
std::string simulator_port(PtySession& sim, bool tcp) {
  const std::regex port(tcp ? "tcp://127\\.0\\.0\\.1:[0-9]+" : "/dev/pts/[0-9]+");
  std::smatch m;
  std::string text;
  const bool seen = sim.wait_until(
      [&] {
        text = sim.screen_text();
        return std::regex_search(text, m, port);
      },
      10s);
  if (!seen) throw std::runtime_error("no port in pl790-sim's banner: " + text);
  return m.str();
}

// The trace goes where a user's goes, a file in the current directory's file system: what its
// writes cost there is part of what kesta costs.
std::filesystem::path run_directory() {
  std::filesystem::path dir =
      std::filesystem::current_path() / ("kesta-realtime-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// What kesta is started against: pl790-sim on its pty or its TCP port, and ser2net in front of
// the pty for rfc2217://; nothing with --simulate.
struct Connection {
  std::unique_ptr<PtySession> sim;
  std::unique_ptr<Ser2net> server;
  std::string port;  // kesta's argument
};

Connection connect(const Setup& setup, const Config& config, const std::filesystem::path& dir,
                   Result& r) {
  Connection c;
  if (config.simulate()) {
    c.port = "--simulate";
    return c;
  }
  const bool tcp = config.kind == Kind::kTcp;
  c.sim = start_simulator(setup, tcp ? std::vector<std::string>{"--listen", "127.0.0.1:0"}
                                     : std::vector<std::string>{});
  c.port = simulator_port(*c.sim, tcp);
  if (config.kind == Kind::kPty) {
    // Nobody connected yet: what the simulator does while it only waits.
    c.sim->wait_until([] { return false; }, 1s);
    const ProcSample from = sample_process(c.sim->pid());
    c.sim->wait_until([] { return false; }, 5s);
    r.sim_idle_wakeups = wakeups_per_second(from, sample_process(c.sim->pid()));
  }
  if (config.kind == Kind::kRfc2217) {
    if (!Ser2net::installed()) throw std::runtime_error("ser2net is not installed");
    c.server = std::make_unique<Ser2net>(dir.string(), c.port);
    if (!c.server->running()) throw std::runtime_error("ser2net did not start");
    c.port = c.server->port();
  }
  return c;
}

// The CTS answer, Enter at the sections' prompts and the viewport range, to the scroll and
// wrap test's heading; the wake-ups at LCD1's prompt on the way.
void to_the_scroll_test(Rig& rig, PtySession& kesta, Operator& op, const Config& config,
                        Result& r) {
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
}

// The scroll and wrap test as measured: when each part began, what the display had taken by
// then, and what kesta and pl790-sim spent in it.
struct ScrollWindow {
  WallClock::time_point seen, from, switched, wrap_from, to;
  long long received_from = -1, received_at_switch = -1, received_wrap_from = -1, received_to = -1;
  std::optional<long> kesta_calls, sim_calls;
  ProcSample kesta_start, kesta_end, sim_start, sim_end;
  long long trace_from = -1, trace_to = -1;  // the trace file's size
};

long long file_size(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<long long>(size);
}

ScrollWindow scroll_test(Rig& rig, PtySession& kesta, PtySession* sim, Operator& op,
                         const Setup& setup, const Config& config, const std::string& trace,
                         Result& r) {
  ScrollWindow w;
  w.seen = WallClock::now();
  w.kesta_start = sample_process(kesta.pid());
  if (sim) w.sim_start = sample_process(sim->pid());
  PtySession& display = sim ? *sim : kesta;
  const auto seconds = std::chrono::seconds(setup.scroll_seconds);
  const auto half = config.cts_used ? seconds / 2 : seconds;
  rig.pass(3s);
  w.from = WallClock::now();
  auto calls = std::make_unique<SyscallCount>(kesta.pid(), open_descriptor(kesta.pid(), trace));
  const std::size_t terminal_from = kesta.output().size();
  std::unique_ptr<SyscallCount> sim_calls;
  if (sim) sim_calls = std::make_unique<SyscallCount>(sim->pid(), -1);
  w.received_from = received_on(display);
  w.trace_from = file_size(trace);
  rig.wait([&] { return WallClock::now() >= w.seen + half; }, seconds);
  w.received_at_switch = received_on(display);
  w.switched = WallClock::now();
  if (config.cts_used) {
    op.switch_mode(kesta);
    // Through a pty the switch waits behind what kesta sent ahead while the model scrolled:
    // the display's own status line says when it wraps.
    rig.wait([&] { return display.screen_text().find("| wrapping |") != std::string::npos; },
             seconds);
    rig.pass(2s);
    w.received_wrap_from = received_on(display);
    w.wrap_from = WallClock::now();
    rig.wait([&] { return WallClock::now() >= w.seen + seconds; }, seconds);
  }
  w.received_to = received_on(display);
  w.trace_to = file_size(trace);
  w.to = WallClock::now();
  r.terminal_rate = static_cast<double>(kesta.output().size() - terminal_from) /
                    std::chrono::duration<double>(w.to - w.from).count();
  w.kesta_calls = calls->stop();
  if (sim_calls) w.sim_calls = sim_calls->stop();
  w.kesta_end = sample_process(kesta.pid());
  if (sim) w.sim_end = sample_process(sim->pid());
  return w;
}

// How long pl790-sim still took bytes after kesta ended: what waited in the pty.
double still_taking(PtySession& sim) {
  const auto ended = WallClock::now();
  auto changed = ended;
  for (long long seen = received_on(sim); WallClock::now() - changed < 3s;) {
    sim.wait_until([] { return false; }, 100ms);
    const long long now_seen = received_on(sim);
    if (now_seen != seen) {
      seen = now_seen;
      changed = WallClock::now();
    }
  }
  return std::chrono::duration<double>(changed - ended).count();
}

double rate(long long from, long long to, WallClock::time_point t0, WallClock::time_point t1) {
  const double s = std::chrono::duration<double>(t1 - t0).count();
  return from < 0 || to < 0 || s <= 0 ? -1.0 : static_cast<double>(to - from) / s;
}

// The rates, system calls per byte and wait errors, from the display's counts and the trace.
void scroll_results(const Setup& setup, const Config& config, const ScrollWindow& w,
                    const std::string& trace, Result& r) {
  r.kesta_cpu_scroll = cpu_share(w.kesta_start, w.kesta_end);
  r.sim_cpu_scroll = cpu_share(w.sim_start, w.sim_end);
  if (w.trace_from >= 0 && w.trace_to >= w.trace_from && w.received_to > w.received_from) {
    r.trace_per_byte = static_cast<double>(w.trace_to - w.trace_from) /
                       static_cast<double>(w.received_to - w.received_from);
  }
  // What the display took, as its status line counts it (drawn at most ten times a second).
  r.scroll_rate = rate(w.received_from, w.received_at_switch, w.from, w.switched);
  r.scroll_bound = config.cts_used ? std::min(kLineBytesPerSecond, model_bytes_per_second(true))
                                   : kWaitsBytesPerSecond;
  if (config.cts_used) {
    r.wrap_rate = rate(w.received_wrap_from, w.received_to, w.wrap_from, w.to);
    r.wrap_bound = std::min(kLineBytesPerSecond, model_bytes_per_second(false));
  }
  // The trace's times count from the link's opening.
  const TracedSends traced = read_trace_sends(trace);
  r.stamp_step_us = traced.step_us;
  const long long heading_us = scroll_heading_us(traced.sends);
  const auto to_trace = [&](WallClock::time_point t) {
    return heading_us + std::chrono::duration_cast<std::chrono::microseconds>(t - w.seen).count();
  };
  // Without a trace, the display's count stands in for the bytes sent.
  long long sent = w.received_to - w.received_from;
  if (heading_us >= 0) sent = bytes_between(traced.sends, to_trace(w.from), to_trace(w.to));
  if (heading_us >= 0 && config.simulate()) {
    // The simulated line holds no more than its FIFO: what was sent is what the display
    // took, and the trace times it.
    r.scroll_rate = send_rate(traced.sends, to_trace(w.from), to_trace(w.switched));
    if (config.cts_used)
      r.wrap_rate = send_rate(traced.sends, to_trace(w.wrap_from), to_trace(w.to));
  }
  if (w.kesta_calls && sent > 0) {
    r.calls_per_byte = static_cast<double>(*w.kesta_calls) / static_cast<double>(sent);
  }
  if (w.sim_calls && w.received_from >= 0 && w.received_to > w.received_from) {
    r.sim_calls_per_byte =
        static_cast<double>(*w.sim_calls) / static_cast<double>(w.received_to - w.received_from);
  }
  const Plan plan =
      plan_run(config.cts_used, kRangeStart, kRangeEnd, setup.scroll_seconds, setup.data.c_str());
  const std::vector<TracedSend> sends = as_planned(traced.sends, plan.sends);
  r.waits = wait_errors(sends, plan.sends, plan.gaps);
  r.single_waits = wait_errors(sends, plan.sends, plan.gaps, 1);
  r.stretch = slowest_stretch(sends, plan.sends, plan.stretches);
}

void keep_trace(const Setup& setup, const Config& config, const std::string& trace) {
  if (setup.keep_traces.empty() || !setup.trace) return;
  std::string name = config.name();
  for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
  std::filesystem::create_directories(setup.keep_traces);
  std::error_code ec;
  std::filesystem::copy_file(
      trace,
      std::filesystem::path(setup.keep_traces) / (name + (setup.trace_gz ? ".txt.gz" : ".txt")),
      std::filesystem::copy_options::overwrite_existing, ec);
}

Result run_one(const Setup& setup, const Config& config, Operator& op) {
  Result r;
  const std::filesystem::path dir = run_directory();
  const std::string trace = (dir / (setup.trace_gz ? "trace.txt.gz" : "trace.txt")).string();
  std::filesystem::remove(trace);
  Connection connection = connect(setup, config, dir, r);
  PtySession* sim = connection.sim.get();
  std::vector<std::string> argv = {setup.kesta, connection.port};
  if (setup.trace) argv.insert(argv.end(), {"--trace", trace});
  for (const std::string& a : op.arguments(config.cts_used)) argv.push_back(a);
  // Wide enough for the simulated display beside the screen, as a user would have it.
  const bool wide = config.simulate() && setup.panel;
  PtySession::Options o = terminal(argv, wide ? 50 : 25, wide ? 210 : 80);
  o.working_directory = setup.data;
  PtySession kesta(o);
  Rig rig(kesta, sim);
  const ProcSample start = sample_process(kesta.pid());
  const ProcSample sim_start = sim ? sample_process(sim->pid()) : ProcSample{};
  to_the_scroll_test(rig, kesta, op, config, r);
  const ScrollWindow window = scroll_test(rig, kesta, sim, op, setup, config, trace, r);
  op.end(kesta);
  rig.expect(" END OF LCD DEMO ", 60s);
  const ProcSample end = sample_process(kesta.pid());
  const ProcSample sim_end = sim ? sample_process(sim->pid()) : ProcSample{};
  const auto status = kesta.wait_exit(60s);
  if (!status || status->code != 0) r.failure = "kesta did not end with status 0";
  if (sim) {
    r.sim_behind = still_taking(*sim);
    sim->send_signal(SIGTERM);
    sim->wait_exit(10s);
  }
  r.kesta_cpu = cpu_share(start, end);
  r.sim_cpu = cpu_share(sim_start, sim_end);
  scroll_results(setup, config, window, trace, r);
  keep_trace(setup, config, trace);
  std::filesystem::remove_all(dir);
  return r;
}

// The floor or pv sending the scroll test's bytes to pl790-sim's pty for the scroll test's
// length: what the least program, and a common one, cost for what kesta does there.
Result run_peer(const Setup& setup, const Config& config, const std::filesystem::path& dir) {
  Result r;
  const std::unique_ptr<PtySession> sim = start_simulator(setup, {});
  const std::string device = simulator_port(*sim, false);
  const double seconds = setup.scroll_seconds;
  pid_t pid = -1;
  if (config.kind == Kind::kFloor) {
    pid = start_floor_writer(device, seconds + 2);
  } else {
    const std::string input = (dir / "stream.bin").string();
    std::ofstream(input, std::ios::binary)
        << scroll_stream(static_cast<std::size_t>(kLineBytesPerSecond * (seconds + 10)));
    pid = start_pv(device, input);
    if (pid < 0) throw std::runtime_error("pv is not installed");
  }
  const auto pass = [&](std::chrono::milliseconds t) { sim->wait_until([] { return false; }, t); };
  pass(1s);
  const ProcSample from = sample_process(pid);
  const ProcSample sim_from = sample_process(sim->pid());
  const long long received_from = received_on(*sim);
  auto calls = std::make_unique<SyscallCount>(pid, -1);
  // Beside the floor writer, the floor of a wait's end: the scroll test's 60 ms waits.
  std::thread sleeper;
  if (config.kind == Kind::kFloor) {
    const int count = static_cast<int>((seconds - 3) / 0.06);
    sleeper = std::thread([&r, count] {
      r.waits = timer_floor(60ms, count);
      r.stamp_step_us = 1;
      r.single_waits = r.waits;
    });
  }
  pass(std::chrono::milliseconds(static_cast<long>((seconds - 1.5) * 1000)));
  if (sleeper.joinable()) sleeper.join();
  const long long received_to = received_on(*sim);
  const std::optional<long> counted = calls->stop();
  const ProcSample to = sample_process(pid);
  const ProcSample sim_to = sample_process(sim->pid());
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  sim->send_signal(SIGTERM);
  sim->wait_exit(10s);
  r.kesta_cpu_scroll = cpu_share(from, to);
  r.sim_cpu_scroll = cpu_share(sim_from, sim_to);
  const double wall = std::chrono::duration<double>(to.at - from.at).count();
  if (received_from >= 0 && received_to > received_from) {
    r.scroll_rate = static_cast<double>(received_to - received_from) / wall;
    if (counted) {
      r.calls_per_byte =
          static_cast<double>(*counted) / static_cast<double>(received_to - received_from);
    }
  }
  r.scroll_bound = kLineBytesPerSecond;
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

std::string wait_cell(const WaitErrors& w, const char* more) {
  if (w.pairs == 0) return "-";
  char text[96];
  std::snprintf(text, sizeof text, "%+.3f (%+.3f; %d, %d of %d%s)", w.largest_ms, w.median_ms,
                w.over_200us, w.over_1ms, w.pairs, more);
  return text;
}

void print_table(const std::vector<Config>& configs, const std::vector<Result>& results) {
  std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"kesta CPU, whole run", {}},
      {"kesta CPU (floor writer, pv), scroll test", {}},
      {"pl790-sim CPU, whole run", {}},
      {"pl790-sim CPU, scroll test", {}},
      {"kesta (floor writer, pv) syscalls per byte sent, scroll test", {}},
      {"pl790-sim syscalls per byte taken", {}},
      {"scroll test B/s taken, scrolling (bound)", {}},
      {"scroll test B/s taken, wrapping (bound)", {}},
      {"largest wait error, ms (median; over 0.2 ms, over 1 ms of waits; stamps)", {}},
      {"a wait alone between two sends: largest error, ms (median; over 0.2, over 1 of)", {}},
      {"slowest section against the virtual world (its length)", {}},
      {"kesta wake-ups/s at an idle prompt", {}},
      {"pl790-sim wake-ups/s, nobody connected", {}},
      {"pl790-sim still taking bytes after kesta ended, s", {}},
      {"kesta's bytes to its terminal per second, scroll test", {}},
      {"trace file bytes per byte taken, scroll test", {}},
      {"terminal emulator CPU (xterm on Xvfb), whole run", {}},
      {"terminal emulator CPU (xterm on Xvfb), scroll test", {}},
  };
  for (const Result& r : results) {
    rows[0].second.push_back(cell(r.kesta_cpu, "%.2f %%"));
    rows[1].second.push_back(cell(r.kesta_cpu_scroll, "%.4f %%"));
    rows[2].second.push_back(cell(r.sim_cpu, "%.2f %%"));
    rows[3].second.push_back(cell(r.sim_cpu_scroll, "%.2f %%"));
    rows[4].second.push_back(cell(r.calls_per_byte, "%.2f"));
    rows[5].second.push_back(cell(r.sim_calls_per_byte, "%.2f"));
    rows[6].second.push_back(cell(r.scroll_rate, "%.0f", r.scroll_bound));
    rows[7].second.push_back(cell(r.wrap_rate, "%.0f", r.wrap_bound));
    rows[8].second.push_back(wait_cell(r.waits, r.stamp_step_us == 1 ? "; us" : "; 1 ms"));
    rows[9].second.push_back(wait_cell(r.single_waits, ""));
    char stretch[64];
    std::snprintf(stretch, sizeof stretch, "%+.2f %% (%.1f s)", r.stretch.percent,
                  r.stretch.planned_s);
    rows[10].second.push_back(r.stretch.stretches > 0 ? stretch : "-");
    rows[11].second.push_back(cell(r.idle_wakeups, "%.1f"));
    rows[12].second.push_back(cell(r.sim_idle_wakeups, "%.1f"));
    rows[13].second.push_back(cell(r.sim_behind, "%.1f"));
    rows[14].second.push_back(cell(r.terminal_rate, "%.0f"));
    rows[15].second.push_back(cell(r.trace_per_byte, "%.2f"));
    rows[16].second.push_back(cell(r.emulator_cpu, "%.2f %%"));
    rows[17].second.push_back(cell(r.emulator_cpu_scroll, "%.2f %%"));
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
      "trace is written to a file in the current directory's file system.\n",
      SyscallCount::perf_counts() ? "perf stat" : "strace -c -f (which slows each call)");
  std::printf(
      "Wait errors from the trace's stamps (1 ms or 1 us steps, as the trace has them): each "
      "send after timed waits against the same run in the virtual world.\n"
      "The floor writer writes each 48-byte refill in one write and sleeps on an absolute "
      "timer to the next; it and pv send the scroll test's bytes to pl790-sim's pty. The "
      "floor's wait errors are a thread's beside it that does nothing but sleep 60 ms on an "
      "absolute timer, as kesta sleeps: the lateness of the kernel and the machine alone.\n"
      "The terminal emulator's CPU is a real xterm's on Xvfb running kesta --simulate "
      "unattended (210 x 50, CTS); the other runs' terminals are the benchmark's own.\n");
}

Result run_xterm(const Setup& setup, const std::filesystem::path& dir) {
  const std::string trace = (dir / "trace.txt").string();
  const EmulatorRun run = run_in_xterm(
      setup.kesta, setup.data, trace, std::to_string(kRangeStart) + "," + std::to_string(kRangeEnd),
      setup.scroll_seconds);
  Result r;
  r.failure = run.failure;
  r.kesta_cpu = run.kesta_cpu;
  r.emulator_cpu = run.cpu;
  r.emulator_cpu_scroll = run.cpu_scroll;
  if (run.failure.empty()) {
    const TracedSends traced = read_trace_sends(trace);
    r.stamp_step_us = traced.step_us;
    const Plan plan =
        plan_run(true, kRangeStart, kRangeEnd, setup.scroll_seconds, setup.data.c_str());
    const std::vector<TracedSend> sends = as_planned(traced.sends, plan.sends);
    r.waits = wait_errors(sends, plan.sends, plan.gaps);
    r.single_waits = wait_errors(sends, plan.sends, plan.gaps, 1);
  }
  return r;
}

Result run_config(const Setup& setup, const Config& config, Operator& op) {
  if (config.kind != Kind::kFloor && config.kind != Kind::kPv && config.kind != Kind::kXterm) {
    return run_one(setup, config, op);
  }
  const std::filesystem::path dir = run_directory();
  Result r = config.kind == Kind::kXterm ? run_xterm(setup, dir) : run_peer(setup, config, dir);
  std::filesystem::remove_all(dir);
  return r;
}

std::optional<Setup> parse(int argc, char** argv) {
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
    } else if (a == "--trace-gz") {
      setup.trace_gz = true;
    } else if (a == "--cts-only") {
      setup.cts_only = true;
    } else if (a == "--keep-traces" && has_value) {
      setup.keep_traces = argv[++i];
    } else if (a == "--no-xterm") {
      setup.xterm = false;
    } else if (a == "--scale" && has_value) {
      setup.scale = std::stoi(argv[++i]);
    } else if (a == "--stagger-ms" && has_value) {
      setup.stagger_ms = std::stoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: kesta_realtime_bench [--kesta PATH] [--sim PATH] [--scroll-seconds N] "
                   "[--only simulate|pty|tcp|rfc2217|floor|pv|xterm] [--cts-only] [--no-panel] "
                   "[--no-trace] [--trace-gz] [--no-xterm] [--keep-traces DIR] [--scale N "
                   "[--stagger-ms MS]]\n");
      return std::nullopt;
    }
  }
  // The programs run in the pictures' directory.
  setup.kesta = std::filesystem::absolute(setup.kesta).string();
  setup.sim = std::filesystem::absolute(setup.sim).string();
  return setup;
}

int main_with(int argc, char** argv) {
  const std::optional<Setup> parsed = parse(argc, argv);
  if (!parsed) return 2;
  const Setup& setup = *parsed;
  if (setup.scale > 0) {
    return run_scale(setup.kesta, setup.sim, setup.data, setup.scale, setup.stagger_ms);
  }
  std::vector<Config> configs;
  for (const Kind kind : {Kind::kSimulate, Kind::kPty, Kind::kTcp, Kind::kRfc2217}) {
    for (const bool cts : {true, false}) {
      if (cts || !setup.cts_only) configs.push_back({kind, cts});
    }
  }
  configs.push_back({Kind::kFloor, false});
  configs.push_back({Kind::kPv, false});
  if (setup.xterm) configs.push_back({Kind::kXterm, true});
  std::erase_if(
      configs, [&](const Config& c) { return !setup.only.empty() && setup.only != c.only_name(); });
  KeysOperator op;
  std::vector<Result> results;
  for (const Config& c : configs) {
    std::fprintf(stderr, "running %s ...\n", c.name().c_str());
    try {
      results.push_back(run_config(setup, c, op));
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
