#include "sim/main/tcp_wire.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pl790sim {

std::variant<kesta::HostPort, std::string> listen_address(std::string_view where) {
  auto parsed =
      kesta::parse_host_port(where, kesta::HostPortRules{.host_optional = true, .port_zero = true});
  // Points into `parsed`, so the prefix is added to the very message that is returned; a good
  // address passes through unchanged.
  if (auto* what = std::get_if<std::string>(&parsed)) {
    *what = "bad --listen address '" + std::string(where) + "': " + *what;
  }
  return parsed;
}

TcpWire::~TcpWire() {
  drop_host();
  if (listen_ >= 0) ::close(listen_);
}

std::optional<std::string> TcpWire::listen(const std::string& where) {
  auto parsed = listen_address(where);
  if (const auto* problem = std::get_if<std::string>(&parsed)) return *problem;
  const std::string& host = std::get<kesta::HostPort>(parsed).host;
  const std::string& port = std::get<kesta::HostPort>(parsed).service;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_PASSIVE counts only when the node is null, where it gives the wildcard address;
  // AI_NUMERICSERV keeps the port from being looked up as a service name.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc =
          getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found)) {
    return "cannot listen on " + where + ": " + gai_strerror(rc);
  }
  // Stands as it is when no socket could be made at all; otherwise the last failed bind or listen
  // replaces it.
  std::string reason = "cannot listen on " + where;
  // Stops at the first address that binds; the rest are not tried.
  for (const addrinfo* a = found; a != nullptr && listen_ < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int on = 1;
    // Lets a restarted program bind the same port while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1) != 0) {
      // Built before the close, which may change errno.
      reason = "cannot listen on " + where + ": " + std::strerror(errno);
      ::close(fd);
      continue;
    }
    listen_ = fd;
  }
  freeaddrinfo(found);
  if (listen_ < 0) return reason;

  // Asked of the socket rather than copied from `where`: only the system knows the port that a 0
  // became.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &length);
  char text[INET6_ADDRSTRLEN] = "";
  if (bound.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&bound);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    // The brackets keep the address's own colons apart from the one before the port.
    address_ = "[" + std::string(text) + "]:" + std::to_string(ntohs(a->sin6_port));
  } else {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&bound);
    inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    address_ = std::string(text) + ":" + std::to_string(ntohs(a->sin_port));
  }
  return std::nullopt;
}

// The listening socket blocks, so this is for when listen_fd() has polled readable. While a host
// is connected it returns at once and leaves the next one in the backlog.
void TcpWire::accept_host() {
  if (host_ >= 0) return;
  host_ = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (host_ < 0) return;
  // Replies are a few bytes each: they go at once.
  const int on = 1;
  setsockopt(host_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TcpWire::drop_host() {
  if (host_ >= 0) ::close(host_);
  // Back to -1, so that a second call closes nothing and accept_host() can take another host.
  host_ = -1;
}

std::size_t TcpWire::backlog() const {
  int unread = 0;
  if (host_ < 0 || ioctl(host_, FIONREAD, &unread) != 0 || unread < 0) return 0;
  return static_cast<std::size_t>(unread);
}

Drained drain_connection(int fd, std::size_t limit) {
  Drained drained;
  char buffer[16 * 1024];
  while (drained.bytes < limit) {
    const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, limit - drained.bytes), 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      drained.gone = true;
      break;
    }
    if (n < 0) break;
    drained.bytes += static_cast<std::size_t>(n);
  }
  return drained;
}

std::optional<std::string> unread_within(int fd, std::size_t room) {
  int unread = 0;
  if (ioctl(fd, FIONREAD, &unread) != 0 || unread < 0 || static_cast<std::size_t>(unread) > room) {
    return std::nullopt;
  }
  std::string last(static_cast<std::size_t>(unread), '\0');
  const ssize_t n = unread > 0 ? recv(fd, last.data(), last.size(), 0) : 0;
  last.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  return last;
}

bool TcpWire::drain_backlog(std::size_t limit) {
  return host_ >= 0 && drain_connection(host_, limit).gone;
}

std::optional<std::string> TcpWire::drop_left_host(std::size_t room) {
  std::optional<std::string> last;
  if (host_ >= 0) last = unread_within(host_, room);
  drop_host();
  return last;
}

}  // namespace pl790sim
