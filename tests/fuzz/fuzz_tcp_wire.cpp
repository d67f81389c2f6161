// pl790-sim's TCP wire with any hosts. The input's first part is a --listen address, read as
// the simulator reads it; after a NUL comes a script of what hosts do (connect, send, leave,
// break the connection off) and of the simulator's turns (take a waiting host, read, drop
// it). What the wire reads from the host it took must be what that host sent, in order.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/main/tcp_wire.h"

namespace {

// Bounds only a failure: on loopback a connection is made, and bytes arrive, at once.
constexpr int kPatienceMs = 2000;

struct Host {
  int fd = -1;
  int port = 0;  // its own, to tell which host the wire took
  std::string sent;
  bool taken = false;  // the wire has accepted it (it may have been let go since)
  bool reset = false;  // it broke the connection off: what it sent last may be lost
};

// A script has at most this many hosts.
constexpr std::size_t kHosts = 4;

int port_of(int fd, bool peer) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length)
                      : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  return rc == 0 ? ntohs(a.sin_port) : -1;
}

bool ready(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

// libFuzzer's timer may interrupt connect(), which then goes on without it.
bool connected(int fd, const sockaddr_in& to) {
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
  if (errno != EINTR || !ready(fd, POLLOUT, kPatienceMs)) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

class Script {
 public:
  // The hosts stay where they are: taken_ points at one.
  explicit Script(pl790sim::TcpWire& wire) : wire_(wire) { hosts_.reserve(kHosts); }
  ~Script() {
    for (Host& h : hosts_) leave(h, false);
    // The wire reads its host to the end, then every host still waiting is taken and let go.
    while (wire_.host_fd() >= 0) {
      if (!ready(wire_.host_fd(), POLLIN, kPatienceMs)) std::abort();
      read_wire();
    }
    while (ready(wire_.listen_fd(), POLLIN, 0)) {
      wire_.accept_host();
      wire_.drop_host();
    }
  }

  void step(std::uint8_t op, std::string_view& rest) {
    switch (op % 6) {
      case 0:
        connect_host();
        break;
      case 1:
        send(rest);
        break;
      case 2:
      case 3:
        if (!hosts_.empty()) leave(hosts_[pick(rest) % hosts_.size()], op % 6 == 3);
        break;
      case 4:
        if (wire_.host_fd() < 0) {
          take_host();
        } else {
          read_wire();
        }
        break;
      default:
        wire_.drop_host();
        taken_ = nullptr;
        break;
    }
  }

 private:
  static std::uint8_t pick(std::string_view& rest) {
    if (rest.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    return byte;
  }

  void connect_host() {
    // Beyond what the wire keeps waiting, a host would hang in connect().
    if (hosts_.size() >= kHosts || waiting() >= 1) return;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Each host from an address of its own on the loopback net: a host that leaves first
    // leaves its connection waiting out its time, and from one address thousands of them
    // would use up its ports.
    static std::uint32_t hosts_made = 0;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(0x7F000001 + hosts_made++ % 0xFFFFFD);
    const int on = 1;
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) std::abort();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_of(wire_.listen_fd(), false)));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || !connected(fd, a)) std::abort();
    hosts_.push_back(Host{fd, port_of(fd, false), {}});
  }

  std::size_t waiting() const {
    std::size_t n = 0;
    for (const Host& h : hosts_) n += h.taken ? 0 : 1;
    return n;
  }

  void send(std::string_view& rest) {
    const std::size_t n = pick(rest) % 64;
    const std::string_view bytes = rest.substr(0, n);
    rest.remove_prefix(bytes.size());
    for (auto it = hosts_.rbegin(); it != hosts_.rend(); ++it) {
      if (it->fd < 0) continue;
      const ssize_t written = ::send(it->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (written > 0) it->sent.append(bytes.substr(0, static_cast<std::size_t>(written)));
      return;
    }
  }

  void leave(Host& h, bool reset) {
    if (h.fd < 0) return;
    if (reset) {
      const linger abrupt{1, 0};
      setsockopt(h.fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
      h.reset = true;
    }
    ::close(h.fd);
    h.fd = -1;
  }

  void take_host() {
    if (!ready(wire_.listen_fd(), POLLIN, 0)) return;
    wire_.accept_host();
    if (wire_.host_fd() < 0) return;
    const int port = port_of(wire_.host_fd(), true);
    taken_ = nullptr;
    received_.clear();
    for (Host& h : hosts_) {
      if (h.port == port) taken_ = &h;
    }
    // A host that broke off before it was taken has no address left to tell.
    if (taken_ == nullptr && port >= 0) std::abort();
    if (taken_ != nullptr) taken_->taken = true;
  }

  void read_wire() {
    char buffer[256];
    const ssize_t n = ::read(wire_.host_fd(), buffer, sizeof buffer);
    if (n > 0) {
      received_.append(buffer, static_cast<std::size_t>(n));
      if (taken_ && !taken_->sent.starts_with(received_)) std::abort();
      return;
    }
    if (n < 0 && errno == EAGAIN) return;
    // The host has gone: having left in order, all it sent has come.
    if (n == 0 && taken_ && !taken_->reset && received_ != taken_->sent) std::abort();
    wire_.drop_host();
    taken_ = nullptr;
  }

  pl790sim::TcpWire& wire_;
  std::vector<Host> hosts_;
  Host* taken_ = nullptr;
  std::string received_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static pl790sim::TcpWire wire;
  static const bool listening = !wire.listen("127.0.0.1:0").has_value();
  if (!listening) std::abort();
  std::string_view rest(reinterpret_cast<const char*>(data), size > 4096 ? 4096 : size);
  const std::size_t end = rest.find('\0');
  (void)pl790sim::listen_address(rest.substr(0, end));
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  Script script(wire);
  while (!rest.empty()) {
    const auto op = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    script.step(op, rest);
  }
  return 0;
}
