#include "support/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kesta {

namespace {

// Binds `fd` to a port the system picks on 127.0.0.1, listening when asked; the port, or 0.
int bind_loopback(int fd, bool listening) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listening && ::listen(fd, 1) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    return 0;
  }
  return ntohs(a.sin_port);
}

constexpr int kPatienceMs = 30'000;

}  // namespace

RefusingPort::RefusingPort()
    : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), port_(bind_loopback(fd_, false)) {}

RefusingPort::~RefusingPort() { close(fd_); }

OneConnectionPort::OneConnectionPort()
    : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
      port_(bind_loopback(listener_, true)) {}

OneConnectionPort::~OneConnectionPort() {
  if (peer_ >= 0) close(peer_);
  close(listener_);
}

bool OneConnectionPort::receive(const std::string& text) {
  pollfd p{listener_, POLLIN, 0};
  if (peer_ < 0) {
    if (poll(&p, 1, kPatienceMs) != 1) return false;
    peer_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  while (peer_ >= 0 && received_.find(text) == std::string::npos) {
    p = pollfd{peer_, POLLIN, 0};
    char buffer[256];
    const ssize_t n = poll(&p, 1, kPatienceMs) == 1 ? read(peer_, buffer, sizeof buffer) : 0;
    if (n <= 0) return false;
    received_.append(buffer, static_cast<std::size_t>(n));
  }
  return peer_ >= 0;
}

void OneConnectionPort::close_with(const std::string& last) {
  (void)!write(peer_, last.data(), last.size());
  close(peer_);
  peer_ = -1;
}

}  // namespace kesta
