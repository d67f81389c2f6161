// kesta driving pl790-sim across the network: through the real ser2net (RFC 2217 and raw TCP)
// in front of the simulator's pty, and straight to the simulator's own TCP port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/pty_session.h"
#include "support/scratch.h"
#include "testing/whole_demo.h"

#ifdef PL790_SIM_BINARY

namespace kesta {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ser2net_binary() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// A TCP port on 127.0.0.1 that nobody listened on a moment ago.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

// True when something listens on 127.0.0.1:`port`, read off /proc/net/tcp rather than by
// connecting: a connection to ser2net opens the device behind it, and closing it again leaves
// the port draining for a while, so a probe would disturb the connection under test.
bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;  // 0A: TCP_LISTEN
  }
  return false;
}

// What the simulator names in its banner ("/dev/pts/3", "tcp://127.0.0.1:4000"), or "".
std::string simulator_port(PtySession& sim, const char* pattern) {
  const std::regex port(pattern);
  std::smatch m;
  std::string screen;
  if (!sim.wait_until(
          [&] {
            screen = sim.screen_text();
            return std::regex_search(screen, m, port);
          },
          10s)) {
    return "";
  }
  return m.str();
}

// ser2net with the example configuration that is installed with kesta, its two ports (an
// RFC 2217 one and a raw TCP one) moved to free ports on 127.0.0.1 and its device made
// `device`. Killed with the object.
class Ser2net {
 public:
  Ser2net(const fs::path& dir, const std::string& device)
      : rfc2217_port_(free_port()), raw_port_(free_port()) {
    std::string example = read_file_bytes(fs::path(KESTA_SOURCE_DIR) / "docs" / "ser2net.yaml");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"/dev/ttyUSB0", device},
                                   {"tcp,3001", "tcp,127.0.0.1," + std::to_string(rfc2217_port_)},
                                   {"tcp,4001", "tcp,127.0.0.1," + std::to_string(raw_port_)}}) {
      for (auto at = example.find(from); at != std::string::npos; at = example.find(from, at)) {
        example.replace(at, from.size(), to);
        at += to.size();
      }
    }
    const fs::path config = dir / "ser2net.yaml";
    std::ofstream(config) << example;
    const std::string binary = ser2net_binary();
    const std::string log = (dir / "ser2net.log").string();
    const std::string pid_file = (dir / "ser2net.pid").string();
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      // -n: stay in the foreground; -u: no UUCP lock files.
      execl(binary.c_str(), binary.c_str(), "-n", "-u", "-c", config.c_str(), "-P",
            pid_file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && !(listening(rfc2217_port_) && listening(raw_port_)); ++i) {
      usleep(20'000);
    }
  }
  ~Ser2net() { kill_now(SIGTERM); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  bool running() const { return pid_ > 0 && listening(raw_port_); }
  std::string rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_port_); }
  std::string raw() const { return "tcp://127.0.0.1:" + std::to_string(raw_port_); }
  void kill_now(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int rfc2217_port_;
  int raw_port_;
  pid_t pid_ = -1;
};

PtySession::Options simulator(std::vector<std::string> extra = {}) {
  PtySession::Options o;
  o.argv = {PL790_SIM_BINARY, "--no-display"};
  o.argv.insert(o.argv.end(), extra.begin(), extra.end());
  o.rows = 40;
  o.columns = 130;
  return o;
}

PtySession::Options kesta_on(const std::string& port, std::vector<std::string> extra = {}) {
  PtySession::Options o;
  o.argv = {KESTA_BINARY, port};
  o.argv.insert(o.argv.end(), extra.begin(), extra.end());
  o.working_directory = std::string(KESTA_SOURCE_DIR) + "/data";
  o.separate_stderr = true;
  return o;
}

// LCD1, LCD2 and LCD3, whose registers come back across the network, then F2 at LCD3's
// prompt: status 0.
void run_to_the_registers_and_end(PtySession& kesta) {
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  for (const char* end_text : {"End of LCD1: Box,Text,Bargraph.", "End of LCD2: Large Fonts."}) {
    ASSERT_TRUE(kesta.wait_for_text_at(22, 1, end_text, 60s))
        << kesta.screen_text() << kesta.stderr_text();
    kesta.press_enter();
  }
  ASSERT_TRUE(kesta.wait_for_text_at(22, 1, "End of LCD3: Using Registers.", 60s))
      << kesta.screen_text();
  const std::string row = kesta.row_text(1);
  EXPECT_EQ(row.substr(9, 46), "Contents of Register  1   = 0BF  =  1011 1111 ") << row;
  kesta.press_f2();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text_at(12, 30, " END OF LCD DEMO ", 60s)) << kesta.screen_text();
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << kesta.stderr_text();
}

enum class Way { kRfc2217ThroughSer2net, kRawTcpThroughSer2net, kRawTcpToTheSimulator };

class RemotePortEndToEndTest : public testing::TestWithParam<Way> {
 protected:
  const ScratchDirectory scratch_{"kesta_remote_e2e"};
};

TEST_P(RemotePortEndToEndTest, KestaReadsTheRegistersAcrossTheNetwork) {
  const Way way = GetParam();
  if (way != Way::kRawTcpToTheSimulator && ser2net_binary().empty()) {
    GTEST_SKIP() << "ser2net is not installed (Debian package ser2net; ./setup installs it)";
  }
  std::optional<PtySession> sim;
  std::optional<Ser2net> server;
  std::string port;
  if (way == Way::kRawTcpToTheSimulator) {
    sim.emplace(simulator({"--listen", "127.0.0.1:0"}));
    port = simulator_port(*sim, "tcp://127\\.0\\.0\\.1:[0-9]+");
    ASSERT_FALSE(port.empty()) << sim->screen_text();
  } else {
    sim.emplace(simulator());
    const std::string pty = simulator_port(*sim, "/dev/pts/[0-9]+");
    ASSERT_FALSE(pty.empty()) << sim->screen_text();
    server.emplace(scratch_.path(), pty);
    ASSERT_TRUE(server->running()) << read_file_bytes(scratch_.path() / "ser2net.log");
    port = way == Way::kRfc2217ThroughSer2net ? server->rfc2217() : server->raw();
  }
  PtySession kesta(kesta_on(port));
  run_to_the_registers_and_end(kesta);
  sim->send_signal(SIGTERM);
  EXPECT_TRUE(sim->wait_exit(10s).has_value());
}

std::string way_name(const testing::TestParamInfo<Way>& param_info) {
  const char* names[] = {"Rfc2217ThroughSer2net", "RawTcpThroughSer2net", "RawTcpToTheSimulator"};
  return names[static_cast<int>(param_info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, RemotePortEndToEndTest,
                         testing::Values(Way::kRfc2217ThroughSer2net, Way::kRawTcpThroughSer2net,
                                         Way::kRawTcpToTheSimulator),
                         way_name);

TEST(RemotePortServerEndToEndTest, Ser2netKilledMidSectionEndsWithDeviceIoError) {
  if (ser2net_binary().empty()) {
    GTEST_SKIP() << "ser2net is not installed (Debian package ser2net; ./setup installs it)";
  }
  const ScratchDirectory scratch("kesta_remote_e2e");
  PtySession sim(simulator());
  const std::string pty = simulator_port(sim, "/dev/pts/[0-9]+");
  ASSERT_FALSE(pty.empty()) << sim.screen_text();
  Ser2net server(scratch.path(), pty);
  ASSERT_TRUE(server.running()) << read_file_bytes(scratch.path() / "ser2net.log");
  const std::string trace = (scratch.path() / "trace.txt").string();
  PtySession kesta(kesta_on(server.rfc2217(), {"--trace", trace}));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  // LCD1 writes nothing on the screen: the trace shows it has begun.
  for (int i = 0; i < 300 && read_file_bytes(trace).find("I 3") == std::string::npos; ++i) {
    ASSERT_FALSE(kesta.wait_exit(100ms).has_value()) << kesta.stderr_text();
  }
  ASSERT_NE(read_file_bytes(trace).find("I 3"), std::string::npos);
  server.kill_now(SIGKILL);
  ASSERT_TRUE(kesta.wait_for_text("Hit any key to return to system", 10s)) << kesta.screen_text();
  EXPECT_NE(kesta.screen_text().find("Device I/O error in module KESTA    at address "),
            std::string::npos)
      << kesta.screen_text();
  const auto status = answer_hit_any_key(kesta, "x");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  EXPECT_FALSE(kesta.on_alternate_screen());
  EXPECT_TRUE(kesta.terminal_modes().c_lflag & ICANON);
  EXPECT_TRUE(kesta.terminal_modes().c_lflag & ECHO);
  sim.send_signal(SIGTERM);
  EXPECT_TRUE(sim.wait_exit(10s).has_value());
}

TEST(RemotePortServerEndToEndTest, NobodyListeningEndsWithDeviceUnavailableAndSaysWhy) {
  const std::string port = "rfc2217://127.0.0.1:" + std::to_string(free_port());
  PtySession kesta(kesta_on(port));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text("Hit any key to return to system")) << kesta.screen_text();
  EXPECT_NE(kesta.screen_text().find("Device unavailable in module KESTA"), std::string::npos);
  const auto status = answer_hit_any_key(kesta, "x");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(kesta.stderr_text().find("cannot connect to " + port + ": Connection refused"),
            std::string::npos)
      << kesta.stderr_text();
}

}  // namespace
}  // namespace kesta

#endif
