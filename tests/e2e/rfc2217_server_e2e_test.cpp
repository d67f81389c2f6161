// pl790-sim --listen-rfc2217 against two clients that were not written together with it:
// Debian's python3-serial, and the real kesta through its network port. Deadlines here only
// bound a failure; they are generous.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>

#include "support/pty_session.h"
#include "support/run_program.h"

#if defined(PL790_SIM_BINARY) && defined(KESTA_BINARY)

namespace kesta {
namespace {

using namespace std::chrono_literals;

// The port the simulator names in its banner, or 0.
int simulator_port(PtySession& sim) {
  const std::regex listening("rfc2217://127\\.0\\.0\\.1:([0-9]+)");
  std::smatch m;
  std::string screen;
  if (!sim.wait_until(
          [&] {
            screen = sim.screen_text();
            return std::regex_search(screen, m, listening);
          },
          10s)) {
    return 0;
  }
  return std::stoi(m.str(1));
}

PtySession start_simulator(const std::vector<std::string>& faults) {
  PtySession::Options options;
  options.argv = {PL790_SIM_BINARY, "--no-display", "--listen-rfc2217", "127.0.0.1:0"};
  for (const std::string& f : faults) options.argv.push_back("--fault=" + f);
  return PtySession(options);
}

// Opens the port as a program of the user's would, reads a register, then sets the line to
// 19200 bit/s and asks again.
constexpr char kClient[] = R"(
import sys, serial
port = serial.serial_for_url("rfc2217://127.0.0.1:" + sys.argv[1], baudrate=9600, timeout=5)
print("line", port.baudrate, port.bytesize, port.parity, port.stopbits, "cts", port.cts)
port.write(b"\x03\r? 18 \r")
print("reply", port.read_until(b"\r").decode())
port.baudrate = 19200
port.write(b"\x03\r? 18 \r")
print("at 19200", repr(port.read(4)))
port.close()
)";

TEST(Rfc2217ServerEndToEndTest, PythonSerialSetsTheLineAndHearsTheModel) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  PtySession sim = start_simulator({"reply=18:0FF"});
  const int port = simulator_port(sim);
  ASSERT_NE(port, 0) << sim.screen_text();
  const ProgramRun client = run_program({"/usr/bin/python3", "-c", kClient, std::to_string(port)});
  if (client.err.find("No module named 'serial'") != std::string::npos) {
    GTEST_SKIP() << "python3-serial is not installed (./setup test installs it)";
  }
  ASSERT_EQ(client.status, 0) << client.out << client.err;
  EXPECT_NE(client.out.find("line 9600 8 N 1 cts True"), std::string::npos) << client.out;
  EXPECT_NE(client.out.find("reply 0FF\r"), std::string::npos) << client.out;
  // At 19200 bit/s the model takes garbage: no question, no reply.
  EXPECT_NE(client.out.find("at 19200 b''"), std::string::npos) << client.out;
  sim.send_signal(SIGTERM);
  ASSERT_TRUE(sim.wait_exit(10s).has_value());
  const std::string said = sim.screen_text();
  EXPECT_NE(said.find("bytes taken as garbage at a line set to 19200 8N1"), std::string::npos)
      << said;
  EXPECT_NE(said.find("fault reply=18:0FF struck at"), std::string::npos) << said;
}

TEST(Rfc2217ServerEndToEndTest, KestaKeepingToCtsHeldLowForEverEndsWithDeviceTimeout) {
  PtySession sim = start_simulator({"cts-low@1"});
  const int port = simulator_port(sim);
  ASSERT_NE(port, 0) << sim.screen_text();
  // Without a terminal: the screens come as text, the last one with the message.
  const ProgramRun run = run_program(
      {KESTA_BINARY, "rfc2217://127.0.0.1:" + std::to_string(port), "--cts", "yes", "--auto=0"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Device timeout in module KESTA"), std::string::npos) << run.out;
  sim.send_signal(SIGTERM);
  ASSERT_TRUE(sim.wait_exit(10s).has_value());
  EXPECT_NE(sim.screen_text().find("fault cts-low@1 struck at 1.000 s"), std::string::npos)
      << sim.screen_text();
}

}  // namespace
}  // namespace kesta

#endif
