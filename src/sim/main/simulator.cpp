#include "sim/main/simulator.h"

#include <fcntl.h>
#include <poll.h>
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
#include <limits>
#include <span>

#include "sim/png.h"
#include "sim/render.h"

namespace pl790sim {

namespace {

constexpr Nanos kNoWake = std::numeric_limits<Nanos>::max();

Nanos monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void make_raw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
}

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

}  // namespace

bool Pty::open() {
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

Pty::~Pty() {
  if (slave >= 0) ::close(slave);
  if (master >= 0) ::close(master);
}

bool Simulator::open() {
  over_tcp_ = !options_.listen.empty();
  if (!open_wire() || !make_link()) return false;
  const std::string scheme = options_.rfc2217 ? "rfc2217://" : "tcp://";
  port_ = options_.link.empty() ? (over_tcp_ ? scheme + tcp_.address() : pty_.path) : options_.link;
  screen_.emplace(options_.live, "pl790-sim on " + port_ + "   (Ctrl+C ends)",
                  "pl790-sim: connect with: kesta " + port_);
  start_ = monotonic_now();
  return true;
}

bool Simulator::open_wire() {
  std::string where;
  if (over_tcp_) {
    if (auto failure = tcp_.listen(options_.listen)) {
      std::fprintf(stderr, "pl790-sim: %s\n", failure->c_str());
      return false;
    }
    where = (options_.rfc2217 ? "rfc2217://" : "tcp://") + tcp_.address();
  } else if (pty_.open()) {
    where = pty_.path;
  } else {
    std::fprintf(stderr, "pl790-sim: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return false;
  }
  std::printf("pl790-sim: PL790 (simulated) on %s\n", where.c_str());
  return true;
}

bool Simulator::make_link() {
  if (options_.link.empty()) return true;
  if (over_tcp_) {
    std::fprintf(stderr, "pl790-sim: --link names a pty, and --listen has none\n");
    return false;
  }
  if (auto reason = link_.make(options_.link, pty_.path)) {
    std::fprintf(stderr, "pl790-sim: %s\n", reason->c_str());
    return false;
  }
  std::printf("pl790-sim: %s links to it\n", options_.link.c_str());
  return true;
}

Nanos Simulator::now() const { return monotonic_now() - start_; }

void Simulator::run(const volatile sig_atomic_t& stop) {
  while (!stop && !(hung_up_ && !over_tcp_)) pass();
}

void Simulator::pass() {
  const Nanos t = now();
  deliver_and_reply(t);
  redraw(t);
  picture(t);
  look_for_stale_exclusive(t);
  hang_up_if_due(t);
  if (hung_up_ && !over_tcp_) return;
  const bool held_by_cts = wire_.handshake() && !controller_.cts();
  poll_wire(next_wake(held_by_cts), wire_.wants_more() && !held_by_cts);
}

void Simulator::deliver_and_reply(Nanos t) {
  wire_.deliver(controller_, t);
  controller_.advance(t);
  const int fd = wire_fd();  // none: replies go nowhere
  const std::string reply = controller_.take_output();
  if (fd < 0) return;
  if (!reply.empty()) send_to_host(fd, reply);
  tell_cts(fd);
}

void Simulator::send_to_host(int fd, const std::string& data) {
  std::string out = data;
  if (server_) {
    server_->send_data(data);
    out = server_->take_output();
  }
  if (out.empty()) return;
  // Replies and answers are a few bytes now and then: a host that reads none of them for
  // the whole of its socket's buffer loses what does not fit.
  if (write(fd, out.data(), out.size()) < 0 && errno != EAGAIN) {
    std::fprintf(stderr, "pl790-sim: write: %s\n", std::strerror(errno));
  }
}

void Simulator::tell_cts(int fd) {
  if (!server_) return;
  server_->set_cts(controller_.cts());
  send_to_host(fd, "");
}

void Simulator::redraw(Nanos t) {
  if (!pacing_.due(controller_, t, wire_.waiting() > 0)) return;
  auto lines = pl790::render_braille(controller_);
  // Everything but the status line counts as the display changing.
  if (shown_.empty() || !std::equal(lines.begin(), lines.end() - 1, shown_.begin())) {
    last_change_ = t;
    png_due_ = !options_.png.empty();
  }
  if (lines != shown_) screen_->draw(lines);
  shown_ = std::move(lines);
  pacing_.drawn(controller_, t);
}

void Simulator::picture(Nanos t) {
  if (!png_due_ || t - last_change_ < kQuietForPng) return;
  write_png();
  png_due_ = false;
}

void Simulator::write_png() {
  if (pl790::write_png(controller_.display(), options_.png)) return;
  std::fprintf(stderr, "pl790-sim: cannot write %s\n", options_.png.c_str());
  png_failed_ = true;
}

void Simulator::look_for_stale_exclusive(Nanos t) {
  if (t < next_exclusive_look_) return;
  if (!over_tcp_) clear_stale_exclusive(pty_.slave);
  next_exclusive_look_ = t + kExclusiveLookEvery;
}

void Simulator::hang_up_if_due(Nanos t) {
  const Nanos at = controller_.hangup_at();
  if (hung_up_ || at > t) return;
  hung_up_ = true;
  controller_.hung_up(at);
  std::printf("pl790-sim: the line hung up at %s from the host's first byte\n",
              pl790::fault_seconds(at - controller_.faults().first_byte()).c_str());
  std::fflush(stdout);
  if (over_tcp_) {
    tcp_.drop_host();
    host_gone();
    return;
  }
  // The host reads end of file or an error on its pty, as when a cable is pulled out.
  ::close(pty_.master);
  pty_.master = -1;
  ::close(pty_.slave);
  pty_.slave = -1;
}

Nanos Simulator::next_wake(bool held_by_cts) const {
  Nanos wake = kNoWake;
  if (server_) {
    // A host that keeps to CTS must hear it fall before the buffer overruns and rise when it
    // does: the fall comes at the earliest once the bytes that fill the buffer to its mark
    // have arrived (the controller's work only puts it off), and the loop looks again then.
    if (controller_.cts()) {
      const std::size_t buffered = controller_.buffered();
      if (buffered < pl790::kHighMark) wake = wire_.arrival_of(pl790::kHighMark - buffered - 1);
    } else {
      wake = controller_.next_cts_rise();
    }
    wake = std::min(wake, controller_.next_fault_cts_change());
  }
  wake = std::min(pacing_.next_look(controller_, wire_.waiting() > 0), next_exclusive_look_);
  wake = std::min(wake, controller_.next_reply_ready());
  if (held_by_cts) wake = std::min(wake, controller_.next_cts_rise());
  wake = std::min(wake, wire_.next_look(held_by_cts));
  if (png_due_) wake = std::min(wake, last_change_ + kQuietForPng);
  if (!hung_up_) wake = std::min(wake, controller_.hangup_at());
  return wake;
}

void Simulator::poll_wire(Nanos wake, bool may_read) {
  const Nanos wait = std::max<Nanos>(0, wake - now());
  const timespec timeout{static_cast<time_t>(wait / 1'000'000'000),
                         static_cast<long>(wait % 1'000'000'000)};
  const int fd = wire_fd();
  const short leaving = over_tcp_ ? TcpWire::kLeaving : 0;
  pollfd polled[2] = {{fd, static_cast<short>((may_read ? POLLIN : 0) | leaving), 0},
                      {-1, POLLIN, 0}};
  pollfd& pfd = polled[0];
  if (fd < 0) pfd = pollfd{tcp_.listen_fd(), POLLIN, 0};
  // Behind a backlog that may hide the host's departure, the next host is looked for too.
  const bool hiding = over_tcp_ && fd >= 0 && tcp_.backlog() > TcpWire::kHidingBacklog;
  if (hiding) polled[1].fd = tcp_.listen_fd();
  if (ppoll(polled, hiding ? 2 : 1, &timeout, nullptr) <= 0) return;
  if (hiding && (polled[1].revents & POLLIN) != 0) {
    // The next host is served within moments, whatever the one before left: its backlog goes
    // at the network's speed, and with it the host, if it has gone.
    if (tcp_.drain_backlog(kDrainEachPass)) {
      wire_.drop();
      tcp_.drop_host();
    }
    return;
  }
  if (fd < 0) {
    tcp_.accept_host();
    if (options_.rfc2217 && tcp_.host_fd() >= 0) server_.emplace();
  } else if (over_tcp_ && TcpWire::host_left(pfd.revents)) {
    take_from_left_host();
  } else if (pfd.revents & POLLIN) {
    read_host(fd);
  }
}

void Simulator::take_from_left_host() {
  // A host that left with a backlog takes with it what the model has not taken, so that the
  // next is served at once; a host that kept to the wire's pace is heard to the end.
  const auto last = tcp_.drop_left_host(wire_.room());
  if (!last) wire_.drop();
  const std::string rest = last.value_or("");
  const std::string bytes =
      heard(std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()));
  server_.reset();
  wire_.read(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), now());
}

void Simulator::host_gone() {
  wire_.drop();
  server_.reset();
}

std::string Simulator::heard(std::span<const std::uint8_t> raw) {
  if (!server_) return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
  std::string data = server_->receive(raw);
  if (server_->take_purge_request()) wire_.drop();
  wire_.set_handshake(server_->hardware_flow());
  if (!server_->line().as_the_controller() && !data.empty()) {
    // A UART set otherwise than its sender reads each byte as something else.
    for (char& c : data) c = static_cast<char>(~static_cast<unsigned char>(c));
    garbled_ += data.size();
    garbled_at_ = server_->line().text();
  }
  return data;
}

void Simulator::read_host(int fd) {
  std::uint8_t buf[pl790::HostWire::kReadAhead];
  const ssize_t n = read(fd, buf, wire_.room());
  if (over_tcp_ && n <= 0 && !(n < 0 && errno == EAGAIN)) {
    tcp_.drop_host();  // the host left
    server_.reset();
  }
  if (n <= 0) return;
  // Each goes on the wire when its turn comes, at the top of the loop.
  const std::string data = heard(std::span(buf, static_cast<std::size_t>(n)));
  wire_.read(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), now());
  if (server_) send_to_host(fd, "");  // its answers to the settings
}

int Simulator::finish() {
  if (!options_.png.empty()) write_png();
  const pl790::Stats s = controller_.stats();
  std::printf("pl790-sim: received %llu, lost %llu, malformed %llu, commands %llu\n",
              static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.lost),
              static_cast<unsigned long long>(s.malformed),
              static_cast<unsigned long long>(s.commands));
  if (garbled_ > 0) {
    std::printf("pl790-sim: %llu bytes taken as garbage at a line set to %s, not 9600 8N1\n",
                static_cast<unsigned long long>(garbled_), garbled_at_.c_str());
  }
  for (const pl790::Struck& f : controller_.struck()) {
    if (f.times == 1) {
      std::printf("pl790-sim: fault %s struck at %s\n", f.given.c_str(),
                  pl790::fault_seconds(f.first).c_str());
    } else {
      std::printf("pl790-sim: fault %s struck %llu times, first at %s\n", f.given.c_str(),
                  static_cast<unsigned long long>(f.times), pl790::fault_seconds(f.first).c_str());
    }
  }
  return png_failed_ ? 1 : 0;
}

}  // namespace pl790sim
