#include "realtime/peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kesta::bench {

namespace {

constexpr std::size_t kRefill = 48;
constexpr long kByteNanos = 10L * 1'000'000'000 / 9600;

std::string ser2net_binary() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// Read off /proc/net/tcp rather than by connecting: a connection to ser2net opens the device.
bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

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
    const std::size_t at = (static_cast<std::size_t>(i) * kRefill) % (bytes.size() - kRefill);
    if (write(fd, bytes.data() + at, kRefill) < 0) _exit(1);
    next.tv_nsec += kByteNanos * static_cast<long>(kRefill);
    while (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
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
    execlp("pv", "pv", "-q", "-L", "960", input.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    a.sin_port = 0;
  }
  close(fd);
  return ntohs(a.sin_port);
}

bool Ser2net::installed() { return !ser2net_binary().empty(); }

Ser2net::Ser2net(const std::string& dir, const std::string& device) : port_(free_port()) {
  const std::string config = dir + "/ser2net.yaml";
  std::ofstream(config) << "connection: &rfc2217\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
                        << "  connector: serialdev," << device << ",9600n81,local\n";
  const std::string binary = ser2net_binary();
  const std::string pid_file = dir + "/ser2net.pid";
  pid_ = fork();
  if (pid_ == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    // -n: the foreground; -u: no UUCP lock files.
    execl(binary.c_str(), binary.c_str(), "-n", "-u", "-c", config.c_str(), "-P",
          pid_file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 200 && !listening(port_); ++i) usleep(20'000);
}

Ser2net::~Ser2net() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool Ser2net::running() const { return pid_ > 0 && listening(port_); }

}  // namespace kesta::bench
