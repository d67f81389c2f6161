// What a host that leaves pl790-sim's TCP port left behind: bytes it sent in pieces while the
// simulator read some as the model takes them and drained others away, then its departure.
// The input's first bytes give the room the model has for a departed host's last bytes and
// the most a drain takes at once; then a script: the host sends, the model reads, a drain
// runs, the host leaves. Nothing may be invented or lost from the count, no drain may take
// more than it was allowed, and a host that has left must be seen to have gone: drained to
// its end within the drains its bytes call for, or its last bytes taken whole when they fit.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sim/main/tcp_wire.h"

namespace {

std::uint8_t take_byte(std::string_view& rest) {
  if (rest.empty()) return 0;
  const auto byte = static_cast<std::uint8_t>(rest.front());
  rest.remove_prefix(1);
  return byte;
}

struct Connection {
  Connection() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  }
  ~Connection() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int& host() { return fds[0]; }
  int simulator() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::size_t room = std::size_t{take_byte(rest)} * 16;
  const std::size_t limit = 1 + (std::size_t{take_byte(rest)} << 8 | take_byte(rest));
  Connection connection;
  std::string sent;
  std::size_t taken = 0;  // read by the model or drained away, from the front
  bool left = false;
  while (!rest.empty()) {
    const std::uint8_t op = take_byte(rest);
    switch (op % 4) {
      case 0: {  // the host sends a piece, up to eight times its length byte
        if (left) break;
        const std::size_t length = take_byte(rest);
        std::string piece(rest.substr(0, length));
        rest.remove_prefix(piece.size());
        for (int i = op / 4 % 8; i > 0; --i) piece += piece;
        const ssize_t n = send(connection.host(), piece.data(), piece.size(), MSG_DONTWAIT);
        if (n > 0) sent.append(piece, 0, static_cast<std::size_t>(n));
        break;
      }
      case 1: {  // the model reads as much as it has room for
        char buffer[256];
        const ssize_t n = read(connection.simulator(), buffer, 1 + op / 4 % sizeof buffer);
        if (n > 0) {
          if (sent.compare(taken, static_cast<std::size_t>(n), buffer, static_cast<std::size_t>(n)))
            std::abort();  // not what the host sent, in order
          taken += static_cast<std::size_t>(n);
        }
        break;
      }
      case 2: {  // a drain, as when the next host waits
        const pl790sim::Drained d = pl790sim::drain_connection(connection.simulator(), limit);
        if (d.bytes > limit || (d.gone && !left)) std::abort();
        taken += d.bytes;
        break;
      }
      default:  // the host leaves
        if (!left) close(connection.host());
        connection.host() = -1;
        left = true;
        break;
    }
    if (taken > sent.size()) std::abort();
  }
  if (!left) close(connection.host());
  connection.host() = -1;
  if (size % 2 == 0) {
    // The host's last bytes, when the model has room for them; else they go with it.
    const auto last = pl790sim::unread_within(connection.simulator(), room);
    if (sent.size() - taken <= room) {
      if (!last || *last != std::string_view(sent).substr(taken)) std::abort();
    } else if (last) {
      std::abort();
    }
    return 0;
  }
  // Drained, it is seen to have gone within the drains its bytes call for.
  const std::size_t drains_called_for = (sent.size() - taken) / limit + 1;
  for (std::size_t drains = 0;; ++drains) {
    if (drains >= drains_called_for) std::abort();
    const pl790sim::Drained d = pl790sim::drain_connection(connection.simulator(), limit);
    if (d.bytes > limit) std::abort();
    taken += d.bytes;
    if (d.gone) break;
  }
  if (taken != sent.size()) std::abort();
  return 0;
}
