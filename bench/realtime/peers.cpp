/*
 * Provides what kesta is compared with or connected through: two child processes that write to a
 * device at the line's pace, and a ser2net server. The writers' pids go to the caller, who has to
 * reap them. Each child ends in _exit or exec, so it never returns into the benchmark's code.
 */
#include "realtime/peers.h"

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace kesta::bench {

namespace {

constexpr std::size_t kRefill = 48;
// A byte takes ten bits on the wire, start and stop bits included: 1,041,666 ns, so a refill of 48
// takes just under 50 ms.
constexpr long kByteNanos = 10L * 1'000'000'000 / 9600;

[[noreturn]] void floor_writer(const std::string& device, double seconds) {
  const int fd = open(device.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) _exit(1);
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    cfsetspeed(&t, B9600);
    tcsetattr(fd, TCSANOW, &t);
  }
  const std::string bytes = scroll_stream(129 * kRefill);
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  const auto refills = static_cast<long>(seconds * 1e9 / (kByteNanos * kRefill));
  for (long i = 0; i < refills; ++i) {
    // Offsets run 0, 48, ... 6,096 and start over, so that a write stays inside the 6,192 bytes.
    const std::size_t at = (static_cast<std::size_t>(i) * kRefill) % (bytes.size() - kRefill);
    if (write(fd, bytes.data() + at, kRefill) < 0) _exit(1);
    // Counted from the last deadline and not from now, so the time spent in write does not add up.
    next.tv_nsec += kByteNanos * static_cast<long>(kRefill);
    while (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    // A signal can cut the sleep short; as the deadline is absolute, sleeping again does not
    // lengthen it.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
    }
  }
  _exit(0);
}

}  // namespace

std::string scroll_stream(std::size_t bytes) {
  std::string s;
  s.reserve(bytes);
  for (std::size_t i = 0; i < bytes; ++i) s += static_cast<char>(32 + i % 129);
  return s;
}

pid_t start_floor_writer(const std::string& device, double seconds) {
  const pid_t pid = fork();
  if (pid == 0) floor_writer(device, seconds);
  return pid;
}

pid_t start_pv(const std::string& device, const std::string& input) {
  if (std::system("pv --version >/dev/null 2>&1") != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(device.c_str(), O_WRONLY | O_NOCTTY);
    if (out < 0) _exit(1);
    termios t{};
    if (tcgetattr(out, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(out, TCSANOW, &t);
    }
    dup2(out, 1);
    // 960 bytes a second is 9600 bit/s at ten bits a byte.
    execlp("pv", "pv", "-q", "-L", "960", input.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

Ser2net::Ser2net(const std::string& dir, const std::string& device)
    : server_(dir, "connection: &rfc2217\n"
                   "  accepter: telnet(rfc2217),tcp,127.0.0.1,0\n"
                   "  connector: serialdev," +
                       device + ",9600n81,local\n") {}

bool Ser2net::installed() { return !ser2net_binary().empty(); }

// Call only when running() is true: it takes the first entry of the port list.
std::string Ser2net::port() const {
  return "rfc2217://127.0.0.1:" + std::to_string(server_.ports().front());
}

}  // namespace kesta::bench
