// kesta driving pl790-sim across the network: through the real ser2net (RFC 2217 and raw TCP)
// in front of the simulator's pty, and straight to the simulator's own TCP port.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "support/loopback_ports.h"
#include "support/pty_session.h"
#include "support/scratch.h"
#include "support/ser2net_server.h"
#include "testing/whole_demo.h"

#ifdef PL790_SIM_BINARY

namespace kesta {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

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
          30s)) {
    return "";
  }
  return m.str();
}

enum class Ser2netKind { kRfc2217, kRawTcp };

// The example configuration's connection of `kind` (the one whose accepter speaks RFC 2217,
// or the other), listening on a port ser2net picks on 127.0.0.1 and in front of `device`:
// the example itself, so that it cannot go stale.
std::string example_connection(const std::string& device, Ser2netKind kind) {
  std::istringstream example(read_file_bytes(fs::path(KESTA_SOURCE_DIR) / "docs" / "ser2net.yaml"));
  std::vector<std::string> block;
  std::string chosen;
  const auto take = [&] {
    const bool rfc2217 = block.size() > 1 && block[1].find("telnet(rfc2217)") != std::string::npos;
    if (!block.empty() && rfc2217 == (kind == Ser2netKind::kRfc2217) && chosen.empty()) {
      for (const std::string& line : block) chosen += line + "\n";
    }
    block.clear();
  };
  for (std::string line; std::getline(example, line);) {
    if (line.starts_with("connection:")) take();
    if (line.starts_with("connection:") || (!block.empty() && line.starts_with("  "))) {
      block.push_back(line);
    }
  }
  take();
  // The port at the accepter's end becomes port 0 on 127.0.0.1; the device is the test's.
  chosen = std::regex_replace(chosen, std::regex("tcp,[0-9]+"), "tcp,127.0.0.1,0");
  return std::regex_replace(chosen, std::regex("/dev/ttyUSB0"), device);
}

// ser2net with the example configuration installed with kesta, cut to its one connection of
// `kind` on 127.0.0.1 in front of `device`. ser2net picks the port itself (port 0), so that
// no other program can take it first. Killed with the object.
class Ser2net {
 public:
  using Kind = Ser2netKind;
  Ser2net(const fs::path& dir, const std::string& device, Kind kind)
      : kind_(kind), server_(dir, example_connection(device, kind)) {}

  bool running() const { return !server_.ports().empty(); }
  std::string port() const {
    return (kind_ == Kind::kRfc2217 ? "rfc2217://127.0.0.1:" : "tcp://127.0.0.1:") +
           std::to_string(server_.ports().front());
  }
  std::string log() const { return server_.log(); }
  void kill_now(int sig) { server_.kill_now(sig); }

 private:
  Kind kind_;
  Ser2netServer server_;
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
  // The register's line has scrolled to row 1 by the time the prompt stands.
  ASSERT_TRUE(kesta.wait_until(
      [&] {
        return kesta.shows_text_at(22, 1, "End of LCD3: Using Registers.") &&
               kesta.shows_text_at(1, 10, "Contents of Register  1   = 0BF  =  1011 1111 ");
      },
      60s))
      << kesta.screen_text();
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
    server.emplace(
        scratch_.path(), pty,
        way == Way::kRfc2217ThroughSer2net ? Ser2net::Kind::kRfc2217 : Ser2net::Kind::kRawTcp);
    ASSERT_TRUE(server->running()) << server->log();
    port = server->port();
  }
  PtySession kesta(kesta_on(port));
  run_to_the_registers_and_end(kesta);
  sim->send_signal(SIGTERM);
  EXPECT_TRUE(sim->wait_exit(30s).has_value());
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
  Ser2net server(scratch.path(), pty, Ser2net::Kind::kRfc2217);
  ASSERT_TRUE(server.running()) << server.log();
  const std::string trace = (scratch.path() / "trace.txt").string();
  DirectoryWatch traced(scratch.path());
  const int wake[] = {traced.fd()};
  PtySession kesta(kesta_on(server.port(), {"--trace", trace}));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  // LCD1 writes nothing on the screen: the trace shows it has begun.
  ASSERT_TRUE(kesta.wait_until(
      [&] {
        traced.changes();
        return read_file_bytes(trace).find("I 3") != std::string::npos;
      },
      wake))
      << kesta.stderr_text() << read_file_bytes(trace);
  server.kill_now(SIGKILL);
  ASSERT_TRUE(kesta.wait_until([&] {
    return kesta.shows_text("Hit any key to return to system") &&
           kesta.shows_text("Device I/O error in module KESTA    at address ");
  })) << kesta.screen_text();
  const auto status = answer_hit_any_key(kesta, "x");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  // Standard error says what went away, before the summary.
  const std::string err = kesta.stderr_text();
  const auto reason = err.find("kesta: the server at " + server.port() + " closed the connection");
  EXPECT_NE(reason, std::string::npos) << err;
  EXPECT_LT(reason, err.find("kesta: sent ")) << err;
  EXPECT_FALSE(kesta.on_alternate_screen());
  EXPECT_TRUE(kesta.terminal_modes().c_lflag & ICANON);
  EXPECT_TRUE(kesta.terminal_modes().c_lflag & ECHO);
  sim.send_signal(SIGTERM);
  EXPECT_TRUE(sim.wait_exit(30s).has_value());
}

TEST(RemotePortServerEndToEndTest, NobodyListeningEndsWithDeviceUnavailableAndSaysWhy) {
  const RefusingPort refusing;
  ASSERT_NE(refusing.port(), 0);
  const std::string port = "rfc2217://127.0.0.1:" + std::to_string(refusing.port());
  PtySession kesta(kesta_on(port));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_until([&] {
    return kesta.shows_text("Hit any key to return to system") &&
           kesta.shows_text("Device unavailable in module KESTA");
  })) << kesta.screen_text();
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
