// pl790-sim: the software PL790 on a pseudo-terminal. It prints the pty's path, so that
// `kesta /dev/pts/N` drives it through the real serial code, and draws the display live in
// its own terminal. All of its POSIX code is in this file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "generated/version.h"
#include "platform/posix/command_line.h"
#include "sim/controller.h"
#include "sim/host_wire.h"
#include "sim/main/pty_link.h"
#include "sim/main/sim_screen.h"
#include "sim/main/tcp_wire.h"
#include "sim/png.h"
#include "sim/redraw_pacing.h"
#include "sim/render.h"
#include "sim/trace_commands.h"

namespace {

using pl790::Nanos;

constexpr Nanos kQuietForPng = 1000 * pl790::kMillisecond;
constexpr Nanos kExclusiveLookEvery = 1000 * pl790::kMillisecond;

volatile sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

Nanos monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Options {
  std::string png;
  std::string link;
  bool handshake = true;
  bool live = true;
  std::string listen;  // [HOST:]PORT: the wire is a TCP connection instead of the pty
};

// One row per option. Adding an option is a row here and a case in parse_options.
enum class Option { kPng, kLink, kNoHandshake, kNoDisplay, kListen, kHelp, kVersion, kCount };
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
    {"help", 'h', nullptr, "show this help and exit"},
    {"version", 0, nullptr, "show the version and exit"},
};

static_assert(std::size(kOptions) == static_cast<std::size_t>(Option::kCount));

std::string help_text() {
  return "Usage: pl790-sim [OPTION]...\n"
         "       pl790-sim replay|decode [OPTION]... TRACE   (see pl790-sim replay --help)\n"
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
        if (const auto parsed = pl790sim::listen_address(given.value);
            std::holds_alternative<std::string>(parsed)) {
          return usage_error(std::get<std::string>(parsed));
        }
        p.options.listen = given.value;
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

void make_raw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
}

// The pty pair: the master is the controller's side of the wire. The simulator keeps the
// slave open too, so that the host may close and reopen it without hanging the line up.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string path;

  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* name = ptsname(master);
    if (!name) return false;
    path = name;
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0) return false;
    make_raw(master);
    make_raw(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
};

// A host killed by SIGKILL leaves its TIOCEXCL set, and as the simulator keeps the slave open
// the flag outlasts the host and keeps every later one out. If the lock can be taken, no host
// holds the port, so the flag is stale. The lock is tried only while the flag is set, so that
// holding it for a moment never refuses a host that is opening the port.
void clear_stale_exclusive(int slave) {
  int exclusive = 1;
  if (ioctl(slave, TIOCGEXCL, &exclusive) == 0 && exclusive == 0) return;
  if (flock(slave, LOCK_EX | LOCK_NB) != 0) return;
  ioctl(slave, TIOCNXCL);
  flock(slave, LOCK_UN);
}

int run(const Options& o) {
  Pty pty;
  pl790sim::TcpWire tcp;
  const bool over_tcp = !o.listen.empty();
  std::string where;
  if (over_tcp) {
    if (auto failure = tcp.listen(o.listen)) {
      std::fprintf(stderr, "pl790-sim: %s\n", failure->c_str());
      return 1;
    }
    where = "tcp://" + tcp.address();
  } else if (pty.open()) {
    where = pty.path;
  } else {
    std::fprintf(stderr, "pl790-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("pl790-sim: PL790 (simulated) on %s\n", where.c_str());
  pl790::PtyLink link;
  if (!o.link.empty()) {
    if (over_tcp) {
      std::fprintf(stderr, "pl790-sim: --link names a pty, and --listen has none\n");
      return 1;
    }
    if (auto reason = link.make(o.link, pty.path)) {
      std::fprintf(stderr, "pl790-sim: %s\n", reason->c_str());
      return 1;
    }
    std::printf("pl790-sim: %s links to it\n", o.link.c_str());
  }
  const std::string port = o.link.empty() ? where : o.link;

  pl790::Controller controller;
  pl790::SimScreen screen(o.live, "pl790-sim on " + port + "   (Ctrl+C ends)",
                          "pl790-sim: connect with: kesta " + port);
  const Nanos start = monotonic_now();
  const auto now = [&] { return monotonic_now() - start; };
  pl790::HostWire wire(o.handshake);  // read from the pty, not yet arrived at 9600 bit/s
  Nanos last_change = 0, next_exclusive_look = 0;
  pl790::RedrawPacing pacing;
  std::vector<std::string> shown;
  bool png_due = false;
  bool png_failed = false;

  // Each pass does what has come due and sleeps until the next thing that needs it: a reply
  // to send, CTS rising while reading waits on it, room in the read-ahead, a picture that
  // has changed, the look for a stale exclusive mode. A byte's arrival needs no wake-up of
  // its own: the model takes it at its own time whenever the loop next runs.
  while (!g_stop) {
    const Nanos t = now();
    wire.deliver(controller, t);
    controller.advance(t);
    // The wire: the pty, or the connected host's socket (none: replies go nowhere).
    const int wire_fd = over_tcp ? tcp.host_fd() : pty.master;
    const std::string reply = controller.take_output();
    if (!reply.empty() && wire_fd >= 0 && write(wire_fd, reply.data(), reply.size()) < 0 &&
        errno != EAGAIN) {
      std::fprintf(stderr, "pl790-sim: write: %s\n", std::strerror(errno));
    }

    if (pacing.due(controller, t, wire.waiting() > 0)) {
      auto lines = pl790::render_braille(controller);
      // Everything but the status line counts as the display changing.
      if (shown.empty() || !std::equal(lines.begin(), lines.end() - 1, shown.begin())) {
        last_change = t;
        png_due = !o.png.empty();
      }
      if (lines != shown) screen.draw(lines);
      shown = std::move(lines);
      pacing.drawn(controller, t);
    }
    if (png_due && t - last_change >= kQuietForPng) {
      if (!pl790::write_png(controller.display(), o.png)) {
        std::fprintf(stderr, "pl790-sim: cannot write %s\n", o.png.c_str());
        png_failed = true;
      }
      png_due = false;
    }

    if (t >= next_exclusive_look) {
      if (!over_tcp) clear_stale_exclusive(pty.slave);
      next_exclusive_look = t + kExclusiveLookEvery;
    }

    const bool held_by_cts = o.handshake && !controller.cts();
    const bool may_read = wire.wants_more() && !held_by_cts;
    Nanos wake = std::min(pacing.next_look(controller, wire.waiting() > 0), next_exclusive_look);
    wake = std::min(wake, controller.next_reply());
    if (held_by_cts) wake = std::min(wake, controller.next_cts_rise());
    wake = std::min(wake, wire.next_look(held_by_cts));
    if (png_due) wake = std::min(wake, last_change + kQuietForPng);
    const Nanos wait = std::max<Nanos>(0, wake - now());
    const timespec timeout{static_cast<time_t>(wait / 1'000'000'000),
                           static_cast<long>(wait % 1'000'000'000)};
    const short leaving = over_tcp ? pl790sim::TcpWire::kLeaving : 0;
    pollfd pfd{wire_fd, static_cast<short>((may_read ? POLLIN : 0) | leaving), 0};
    if (wire_fd < 0) pfd = pollfd{tcp.listen_fd(), POLLIN, 0};
    const int ready = ppoll(&pfd, 1, &timeout, nullptr);
    if (wire_fd < 0) {
      if (ready > 0) tcp.accept_host();
    } else if (over_tcp && ready > 0 && pl790sim::TcpWire::host_left(pfd.revents)) {
      // A host that left with a backlog takes with it what the model has not taken, so that
      // the next is served at once; a host that kept to the wire's pace is heard to the end.
      const auto last = tcp.drop_left_host(wire.room());
      if (!last) wire.drop();
      const std::string heard = last.value_or("");
      wire.read(std::span(reinterpret_cast<const std::uint8_t*>(heard.data()), heard.size()),
                now());
    } else if (ready > 0 && (pfd.revents & POLLIN)) {
      std::uint8_t buf[pl790::HostWire::kReadAhead];
      const ssize_t n = read(wire_fd, buf, wire.room());
      if (over_tcp && n <= 0 && !(n < 0 && errno == EAGAIN)) tcp.drop_host();  // the host left
      // Each goes on the wire when its turn comes, at the top of the loop.
      if (n > 0) wire.read(std::span(buf, static_cast<std::size_t>(n)), now());
    }
  }

  if (!o.png.empty() && !pl790::write_png(controller.display(), o.png)) {
    std::fprintf(stderr, "pl790-sim: cannot write %s\n", o.png.c_str());
    png_failed = true;
  }
  const pl790::Stats s = controller.stats();
  std::printf("pl790-sim: received %llu, lost %llu, malformed %llu, commands %llu\n",
              static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.lost),
              static_cast<unsigned long long>(s.malformed),
              static_cast<unsigned long long>(s.commands));
  return png_failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is written: a reader that has gone fails the write instead.
  signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && pl790::is_trace_command(argv[1])) {
    return pl790::trace_command_main(std::vector<std::string>(argv + 1, argv + argc), stdout,
                                     stderr);
  }
  const Parsed parsed = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.exit_status) return *parsed.exit_status;
  const Options& o = parsed.options;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  return run(o);
}
