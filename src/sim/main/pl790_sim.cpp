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
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/png.h"
#include "sim/redraw_pacing.h"
#include "sim/render.h"

namespace {

using pl790::Nanos;

constexpr Nanos kByteTime = 1'041'667;  // 10 bits at 9600 bit/s
constexpr Nanos kQuietForPng = 1000 * pl790::kMillisecond;
constexpr Nanos kExclusiveLookEvery = 1000 * pl790::kMillisecond;
// Bytes read ahead of the wire; the rest wait in the pty, which holds the host back. No more
// than the room above the high mark, or the read-ahead alone would overrun the buffer after
// CTS has fallen.
constexpr std::size_t kReadAhead = pl790::kBufferSize - pl790::kHighMark;

volatile sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

Nanos monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Options {
  std::string png;
  bool handshake = true;
  bool live = true;
};

void print_help() {
  std::printf(
      "Usage: pl790-sim [options]\n"
      "A software PL790 graphic-LCD controller on a pseudo-terminal. It prints the path of\n"
      "the terminal's device; run `kesta DEVICE` in another terminal to drive it.\n"
      "\n"
      "Options:\n"
      "  --png FILE       write the display to FILE whenever it has been quiet for a second,\n"
      "                   and at exit\n"
      "  --no-handshake   keep reading while the input buffer is above its high mark, as on\n"
      "                   a line without CTS (bytes that find the buffer full are lost)\n"
      "  --no-display     do not draw the display, only report the device and the counts\n"
      "  --help           show this text\n"
      "  --version        show the version\n"
      "\n"
      "Bytes are taken at 9600 bit/s. A pty has no modem lines, so the host never sees the\n"
      "controller's CTS: while it is low the simulator stops reading, and what the host sends\n"
      "meanwhile waits in the pty until read. Nothing is lost, but the host runs ahead by as\n"
      "much as the pty holds (20480 bytes on Linux) and is held back only once it is full:\n"
      "scrolling, the model takes about 770 bytes a second of the line's 960, so the pty\n"
      "fills after about two minutes, and then the display shows what the host sent up to\n"
      "27 seconds before. The host cannot see what waits in a pty, so it may end while the\n"
      "display still has that much to show. Ends on Ctrl+C or SIGTERM.\n");
}

// Returns false (after a message) when the command line is wrong.
bool parse_options(int argc, char** argv, Options& o, bool& exit_now) {
  exit_now = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      print_help();
      exit_now = true;
    } else if (a == "--version") {
      std::printf("pl790-sim %s\n", KESTA_VERSION);
      exit_now = true;
    } else if (a == "--png" && i + 1 < argc) {
      o.png = argv[++i];
    } else if (a == "--no-handshake") {
      o.handshake = false;
    } else if (a == "--no-display") {
      o.live = false;
    } else {
      std::fprintf(stderr, "pl790-sim: unknown option '%s' (try --help)\n", a.c_str());
      return false;
    }
  }
  return true;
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

class Screen {
 public:
  explicit Screen(bool live) : live_(live) {
    if (live_) std::fputs("\x1b[?25l\x1b[2J", stdout);
  }
  ~Screen() {
    if (live_) std::fputs("\x1b[?25h\n", stdout);
    std::fflush(stdout);
  }
  // Writes only the lines that differ from what the terminal shows.
  void draw(const std::string& header, const std::vector<std::string>& lines) {
    if (!live_) return;
    std::string out;
    const auto put = [&out](std::size_t row, const std::string& text) {
      out += "\x1b[" + std::to_string(row) + ";1H" + text + "\x1b[K";
    };
    if (header != header_) put(1, header);
    for (std::size_t i = 0; i < std::max(lines.size(), shown_.size()); ++i) {
      const std::string& line = i < lines.size() ? lines[i] : std::string();
      if (i >= shown_.size() || shown_[i] != line) put(i + 2, line);
    }
    // The cursor waits below the picture, where the counts are printed at the end.
    out += "\x1b[" + std::to_string(lines.size() + 2) + ";1H";
    header_ = header;
    shown_ = lines;
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  bool live_;
  std::string header_;
  std::vector<std::string> shown_;
};

struct Arrival {
  std::uint8_t byte;
  Nanos at;
};

int run(const Options& o) {
  Pty pty;
  if (!pty.open()) {
    std::fprintf(stderr, "pl790-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("pl790-sim: PL790 (simulated) on %s\n", pty.path.c_str());
  std::printf("pl790-sim: connect with: kesta %s\n", pty.path.c_str());
  std::fflush(stdout);

  pl790::Controller controller;
  Screen screen(o.live);
  const Nanos start = monotonic_now();
  const auto now = [&] { return monotonic_now() - start; };
  std::deque<Arrival> wire;  // read from the pty, not yet arrived at 9600 bit/s
  Nanos wire_free = 0;
  Nanos last_change = 0, next_exclusive_look = 0;
  pl790::RedrawPacing pacing;
  std::vector<std::string> shown;
  bool png_due = false;
  const std::string header = "pl790-sim on " + pty.path + "   (Ctrl+C ends)";

  // Each pass does what has come due and sleeps until the next thing that needs it: a reply
  // to send, CTS rising while reading waits on it, room in the read-ahead, a picture that
  // has changed, the look for a stale exclusive mode. A byte's arrival needs no wake-up of
  // its own: the model takes it at its own time whenever the loop next runs.
  while (!g_stop) {
    const Nanos t = now();
    while (!wire.empty() && wire.front().at <= t) {
      controller.receive(wire.front().byte, wire.front().at);
      wire.pop_front();
    }
    controller.advance(t);
    const std::string reply = controller.take_output();
    if (!reply.empty() && write(pty.master, reply.data(), reply.size()) < 0 && errno != EAGAIN) {
      std::fprintf(stderr, "pl790-sim: write: %s\n", std::strerror(errno));
    }

    if (pacing.due(controller, t, !wire.empty())) {
      auto lines = pl790::render_braille(controller);
      // Everything but the status line counts as the display changing.
      if (shown.empty() || !std::equal(lines.begin(), lines.end() - 1, shown.begin())) {
        last_change = t;
        png_due = !o.png.empty();
      }
      if (lines != shown) screen.draw(header, lines);
      shown = std::move(lines);
      pacing.drawn(controller, t);
    }
    if (png_due && t - last_change >= kQuietForPng) {
      if (!pl790::write_png(controller.display(), o.png)) {
        std::fprintf(stderr, "pl790-sim: cannot write %s\n", o.png.c_str());
      }
      png_due = false;
    }

    if (t >= next_exclusive_look) {
      clear_stale_exclusive(pty.slave);
      next_exclusive_look = t + kExclusiveLookEvery;
    }

    const bool held_by_cts = o.handshake && !controller.cts();
    // Read once the read-ahead is down to half: each pass then takes what the host wrote in
    // several goes, and the wire still never runs dry.
    constexpr std::size_t kRefillAt = kReadAhead / 2;
    const bool may_read = wire.size() <= kRefillAt && !held_by_cts;
    Nanos wake = std::min(pacing.next_look(controller, !wire.empty()), next_exclusive_look);
    wake = std::min(wake, controller.next_reply());
    if (held_by_cts) wake = std::min(wake, controller.next_cts_rise());
    // Only a command line's carriage return can lead to a reply: once the last one read has
    // arrived the model takes it, so that the reply goes out when it is ready.
    for (auto it = wire.rbegin(); it != wire.rend(); ++it) {
      if (it->byte == pl790::kCr) {
        wake = std::min(wake, it->at);
        break;
      }
    }
    if (!held_by_cts && wire.size() > kRefillAt) {
      wake = std::min(wake, wire[wire.size() - kRefillAt - 1].at);
    }
    if (png_due) wake = std::min(wake, last_change + kQuietForPng);
    const Nanos wait = std::max<Nanos>(0, wake - now());
    const timespec timeout{static_cast<time_t>(wait / 1'000'000'000),
                           static_cast<long>(wait % 1'000'000'000)};
    pollfd pfd{pty.master, static_cast<short>(may_read ? POLLIN : 0), 0};
    const int ready = ppoll(&pfd, 1, &timeout, nullptr);
    if (ready > 0 && (pfd.revents & POLLIN)) {
      std::uint8_t buf[kReadAhead];
      const ssize_t n = read(pty.master, buf, kReadAhead - wire.size());
      // Back to back behind what is still on its way, as a line carries them.
      wire_free = std::max(wire_free, now());
      for (ssize_t i = 0; i < n; ++i) {
        wire_free += kByteTime;
        wire.push_back({buf[i], wire_free});
      }
    }
  }

  if (!o.png.empty() && !pl790::write_png(controller.display(), o.png)) {
    std::fprintf(stderr, "pl790-sim: cannot write %s\n", o.png.c_str());
  }
  const pl790::Stats s = controller.stats();
  std::printf("pl790-sim: received %llu, lost %llu, malformed %llu, commands %llu\n",
              static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.lost),
              static_cast<unsigned long long>(s.malformed),
              static_cast<unsigned long long>(s.commands));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool exit_now = false;
  if (!parse_options(argc, argv, o, exit_now)) return 2;
  if (exit_now) return 0;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return run(o);
}
