// pl790-sim: the software PL790 on a pseudo-terminal. It prints the pty's path, so that
// `kesta /dev/pts/N` drives it through the real serial code, and draws the display live in
// its own terminal. This file reads its command line; the Simulator runs it.
#include <signal.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "generated/version.h"
#include "platform/posix/command_line.h"
#include "sim/main/check_reports.h"
#include "sim/main/simulator.h"
#include "sim/main/tcp_wire.h"
#include "sim/main/trace_follow.h"
#include "sim/trace/trace_commands.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

using Options = pl790sim::SimOptions;

// One row per option. Adding an option is a row here and a case in parse_options.
enum class Option {
  kPng,
  kLink,
  kNoHandshake,
  kNoDisplay,
  kListen,
  kListenRfc2217,
  kFault,
  kHelp,
  kVersion,
  kCount
};
const kesta::OptionEntry kOptions[] = {
    {"png", 0, "FILE",
     "write the display to FILE whenever it has been quiet for a second,\n"
     "and at exit"},
    {"link", 0, "PATH",
     "make PATH a symbolic link to the pty, for a port of a stable name; removed\n"
     "at exit"},
    {"no-handshake", 0, nullptr,
     "keep reading while the input buffer is above its high mark, as on\n"
     "a line without CTS (bytes that find the buffer full are lost)"},
    {"no-display", 0, nullptr, "do not draw the display, only report the device and the counts"},
    {"listen", 0, "[HOST:]PORT",
     "take the host's bytes over raw TCP instead of a pty (one host at a\n"
     "time; `kesta tcp://HOST:PORT`); port 0 lets the system choose"},
    {"listen-rfc2217", 0, "[HOST:]PORT",
     "as --listen, the host speaking the COM-PORT option of RFC 2217: it sets\n"
     "the line and hears the controller's CTS (`kesta rfc2217://HOST:PORT`)"},
    {"fault", 0, "FAULT",
     "misbehave as FAULT says, timed from the host's first byte (drop@N,\n"
     "flip@N, cts-low@T[+D], hangup@T, mute, late=D, reply=R:TEXT, slow=F;\n"
     "see FAULTS in pl790-sim(1)); may be given more than once"},
    {"help", 'h', nullptr, "show this help and exit"},
    {"version", 'V', nullptr, "show the version and exit"},
};

static_assert(std::size(kOptions) == static_cast<std::size_t>(Option::kCount));

std::string help_text() {
  return "Usage: pl790-sim [OPTION]...\n"
         "       pl790-sim replay|decode|check [OPTION]... TRACE   (see pl790-sim check --help)\n"
         "A software PL790 graphic-LCD controller on a pseudo-terminal. It prints the path of\n"
         "the terminal's device; run `kesta DEVICE` in another terminal to drive it.\n"
         "\n" +
         kesta::options_help(kOptions) +
         "\n"
         "Bytes are taken at 9600 bit/s. A pty has no modem lines, so the host never sees the\n"
         "controller's CTS: while it is low the simulator stops reading, and what the host sends\n"
         "meanwhile waits in the pty (about 20 kilobytes) until read. Nothing is lost; the\n"
         "host is held back only once the pty is full. Ends on Ctrl+C or SIGTERM.\n";
}

// What the command line asks for: a run, an exit with a status (after help, the version or
// a usage error).
struct Parsed {
  Options options;
  std::optional<int> exit_status;
};

// A --fault read into `o`, or what is wrong with it.
std::optional<std::string> add_fault(Options& o, const std::string& given) {
  auto fault = pl790::parse_fault(given);
  if (auto* problem = std::get_if<std::string>(&fault)) return *problem;
  if (o.faults.size() == pl790::kMaxFaults) {
    return "more than " + std::to_string(pl790::kMaxFaults) + " --fault options";
  }
  o.faults.push_back(std::get<pl790::Fault>(std::move(fault)));
  return std::nullopt;
}

Parsed parse_options(const std::vector<std::string>& args) {
  Parsed p;
  const auto usage_error = [&p](const std::string& message) {
    std::fputs(kesta::usage_error_text("pl790-sim", message).c_str(), stderr);
    p.exit_status = kesta::kExitUsage;
    return p;
  };
  auto read = kesta::read_command_line(kOptions, args);
  if (auto* error = std::get_if<kesta::UsageError>(&read)) return usage_error(error->message);
  const kesta::CommandLine& line = std::get<kesta::CommandLine>(read);
  if (!line.operands.empty()) return usage_error("unexpected argument '" + line.operands[0] + "'");
  bool help = false, version = false;
  for (const kesta::GivenOption& given : line.options) {
    switch (static_cast<Option>(given.row)) {
      case Option::kPng:
        p.options.png = given.value;
        break;
      case Option::kLink:
        p.options.link = given.value;
        break;
      case Option::kNoHandshake:
        p.options.handshake = false;
        break;
      case Option::kNoDisplay:
        p.options.live = false;
        break;
      case Option::kListen:
      case Option::kListenRfc2217:
        if (!p.options.listen.empty()) return usage_error("one --listen or --listen-rfc2217 only");
        p.options.rfc2217 = static_cast<Option>(given.row) == Option::kListenRfc2217;
        if (const auto parsed = pl790sim::listen_address(given.value);
            std::holds_alternative<std::string>(parsed)) {
          return usage_error(std::get<std::string>(parsed));
        }
        p.options.listen = given.value;
        break;
      case Option::kFault:
        if (auto problem = add_fault(p.options, given.value)) return usage_error(*problem);
        break;
      case Option::kHelp:
        help = true;
        break;
      case Option::kVersion:
        version = true;
        break;
      case Option::kCount:
        break;
    }
  }
  if (help || version) {
    if (help) {
      std::fputs(help_text().c_str(), stdout);
    } else {
      std::printf("pl790-sim %s\n", KESTA_VERSION);
    }
    // A full disk or a closed pipe is a failure, not a help shown.
    const bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!written) std::fputs("pl790-sim: cannot write to standard output\n", stderr);
    p.exit_status = written ? 0 : 1;
  }
  return p;
}

}  // namespace

int main(int argc, char** argv) try {
  // replay and decode are tools of a pipeline: once their reader has gone (| head) they end
  // at once and quietly, as cat does, by SIGPIPE.
  if (pl790sim::is_follow_command(std::vector<std::string>(argv + 1, argv + argc))) {
    signal(SIGPIPE, SIG_IGN);
    return pl790sim::follow_main(std::vector<std::string>(argv + 1, argv + argc));
  }
  if (argc > 1 && pl790::is_trace_command(argv[1])) {
    return pl790::trace_command_main(std::vector<std::string>(argv + 1, argv + argc), stdout,
                                     stderr, pl790sim::write_check_reports);
  }
  // Before anything else is written: a host or a reader that has gone fails the write instead.
  signal(SIGPIPE, SIG_IGN);
  const Parsed parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.exit_status) return *parsed.exit_status;
  const Options& o = parsed.options;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  pl790sim::Simulator simulator(o);
  if (!simulator.open()) return 1;
  simulator.run(g_stop);
  return simulator.finish();
} catch (const std::bad_alloc&) {
  std::fputs("pl790-sim: out of memory\n", stderr);
  return 1;
}
