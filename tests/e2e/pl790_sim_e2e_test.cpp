// kesta driving the standalone pl790-sim through the real serial code: the simulator's pty
// stands for the port (a pty has no modem lines, so CTS counts as high).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/child_signals.h"
#include "support/pty_session.h"
#include "support/scratch.h"

#ifdef PL790_SIM_BINARY

namespace kesta {
namespace {

using namespace std::chrono_literals;

// The pty the simulator names in its banner, or "" if it names none.
std::string simulator_port(PtySession& sim) {
  const std::regex device("/dev/pts/[0-9]+");
  std::smatch m;
  std::string screen;
  if (!sim.wait_until(
          [&] {
            screen = sim.screen_text();
            return std::regex_search(screen, m, device);
          },
          30s)) {
    return "";
  }
  return m.str();
}

TEST(Pl790SimEndToEndTest, KestaReadsTheRegistersOfTheSimulatorOverItsPty) {
  const std::filesystem::path png = std::filesystem::temp_directory_path() /
                                    ("kesta_sim_e2e_" + std::to_string(::getpid()) + ".png");
  PtySession::Options sim_options;
  // No live display: nobody reads the simulator's terminal while the test watches kesta's.
  sim_options.argv = {PL790_SIM_BINARY, "--no-display", "--png", png.string()};
  sim_options.rows = 40;
  sim_options.columns = 130;
  PtySession sim(sim_options);
  const std::string port = simulator_port(sim);
  ASSERT_FALSE(port.empty()) << sim.screen_text();

  PtySession::Options kesta_options;
  kesta_options.argv = {KESTA_BINARY, port};
  kesta_options.working_directory = std::string(KESTA_SOURCE_DIR) + "/data";
  PtySession kesta(kesta_options);
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  for (const char* end_text : {"End of LCD1: Box,Text,Bargraph.", "End of LCD2: Large Fonts."}) {
    ASSERT_TRUE(kesta.wait_for_text_at(22, 1, end_text, 60s)) << kesta.screen_text();
    kesta.press_enter();
  }
  // The second reading, after "M 1,0BFh": register 1 in bright white with the new value, on
  // row 3 until the prompt's two lines scrolled it to row 1.
  ASSERT_TRUE(kesta.wait_until(
      [&] {
        return kesta.shows_text_at(22, 1, "End of LCD3: Using Registers.") &&
               kesta.shows_text_at(1, 10, "Contents of Register  1   = 0BF  =  1011 1111 ") &&
               kesta.cell(1, 10).bright();
      },
      60s))
      << kesta.screen_text();
  const auto status = end_at_the_prompt(kesta);
  ASSERT_TRUE(status.has_value()) << kesta.screen_text();
  EXPECT_EQ(status->code, 0);

  sim.send_signal(SIGTERM);
  ASSERT_TRUE(sim.wait_exit(30s).has_value());
  EXPECT_TRUE(std::filesystem::exists(png));
  std::filesystem::remove(png);
}

TEST(Pl790SimEndToEndTest, AHostFarFasterThanTheWireLosesNothingWhileCtsHoldsItBack) {
  PtySession::Options options;
  options.argv = {PL790_SIM_BINARY};
  options.rows = 24;
  options.columns = 130;
  PtySession sim(options);
  const std::string port = simulator_port(sim);
  ASSERT_FALSE(port.empty()) << sim.screen_text();
  const int host = open(port.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(host, 0);
  termios raw{};
  ASSERT_EQ(tcgetattr(host, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(host, TCSANOW, &raw), 0);
  // Commands of 40 ms each, four bytes a command: the buffer fills at once and CTS falls while
  // the pty still holds most of what the host wrote, and what the simulator has read ahead of
  // its wire must wait for CTS as well.
  std::string flood = "\x03\r";
  for (int i = 0; i < 120; ++i) flood += "I 1\r";
  ASSERT_EQ(write(host, flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  const std::string all = "received " + std::to_string(flood.size()) + " ";
  ASSERT_TRUE(sim.wait_until([&] { return sim.screen_text().find(all) != std::string::npos; }, 30s))
      << sim.screen_text();
  EXPECT_NE(sim.screen_text().find("| lost 0 | malformed 0 |"), std::string::npos)
      << sim.screen_text();
  close(host);
  sim.send_signal(SIGTERM);
  EXPECT_TRUE(sim.wait_exit(30s).has_value());
}

std::string strace_binary() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// The simulator's looks for a stale exclusive mode, as strace shows them: each try of the lock,
// made only while the flag is set, and refused while a host holds it.
int refused_looks(const std::string& calls) {
  std::istringstream lines(calls);
  int looks = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("flock(") && line.find("LOCK_EX|LOCK_NB") != std::string::npos &&
        line.find("= -1 ") != std::string::npos) {
      ++looks;
    }
  }
  return looks;
}

// A connection to the simulator's TCP port on 127.0.0.1, or -1.
int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(Pl790SimEndToEndTest, AHostThatLeavesWithABacklogLeavesTheNextOneServedAtOnce) {
  PtySession::Options options;
  options.argv = {PL790_SIM_BINARY, "--no-display", "--listen", "127.0.0.1:0"};
  PtySession sim(options);
  std::smatch m;
  std::string screen;
  const std::regex listening("tcp://127\\.0\\.0\\.1:([0-9]+)");
  ASSERT_TRUE(sim.wait_until(
      [&] {
        screen = sim.screen_text();
        return std::regex_search(screen, m, listening);
      },
      10s))
      << screen;
  const int port = std::stoi(m.str(1));
  // The first host sends a minute of the wire's bytes and leaves: its end shut, which the
  // simulator sees only once every byte before it has come. The simulator hanging up on it
  // says it has seen the host go.
  const int first = connect_to(port);
  ASSERT_GE(first, 0);
  constexpr std::size_t kBacklog = 60 * 1024;
  const std::string text(kBacklog, 'x');
  ASSERT_EQ(send(first, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  ASSERT_EQ(shutdown(first, SHUT_WR), 0);
  pollfd gone{first, POLLRDHUP, 0};
  ASSERT_EQ(poll(&gone, 1, 30'000), 1) << "the simulator still holds the host that left";
  char left[64];
  EXPECT_LE(recv(first, left, sizeof left, 0), 0);
  close(first);
  // The next reads a register and is answered.
  const int next = connect_to(port);
  ASSERT_GE(next, 0);
  const std::string request = "\x03\r? 1 \r";
  ASSERT_EQ(send(next, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string reply;
  pollfd readable{next, POLLIN, 0};
  while (reply.find('\r') == std::string::npos && poll(&readable, 1, 30'000) == 1) {
    char buf[64];
    const ssize_t n = recv(next, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(std::regex_match(reply, std::regex("[0-9A-F]{3}\r"))) << reply;
  close(next);
  sim.send_signal(SIGTERM);
  EXPECT_TRUE(sim.wait_exit(10s).has_value());
  // At once: the answer did not wait behind the backlog, which the model never took whole.
  const std::regex count("received ([0-9]+),");
  screen = sim.screen_text();
  ASSERT_TRUE(std::regex_search(screen, m, count)) << screen;
  EXPECT_LT(std::stoul(m.str(1)), kBacklog) << screen;
}

TEST(Pl790SimEndToEndTest, TheExclusiveModeOfAKilledHostIsClearedButNotThatOfALivingOne) {
  // Whether the simulator has looked while the host lived is seen in its system calls, not
  // guessed from the time that has passed: on a busy machine it may not have looked at all.
  const std::string strace = strace_binary();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (./setup installs it)";
  // The calls come on standard error, which the session watches as it waits.
  PtySession::Options options;
  options.argv = {strace, "-qq", "-e", "trace=flock", PL790_SIM_BINARY, "--no-display"};
  options.separate_stderr = true;
  PtySession traced(options);
  const std::string port = simulator_port(traced);
  if (port.empty() && traced.stderr_text().starts_with("strace:")) {
    GTEST_SKIP() << "strace cannot trace here: " << traced.stderr_text();
  }
  ASSERT_FALSE(port.empty()) << traced.screen_text() << traced.stderr_text();
  const pid_t simulator = first_child(traced.pid());
  ASSERT_GT(simulator, 0);
  // Opened before the host makes the port exclusive, so that it reads the flag even without
  // root; it takes no lock.
  const int watcher = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(watcher, 0);
  const auto exclusive = [watcher] {
    int on = -1;
    ioctl(watcher, TIOCGEXCL, &on);
    return on;
  };

  // The host opens the port as kesta does, then waits to be killed.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) _exit(1);
    const char c = 'r';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  // A living host keeps its flag past two looks.
  EXPECT_TRUE(traced.wait_until([&] { return refused_looks(traced.stderr_text()) >= 2; }, 30s))
      << traced.stderr_text();
  EXPECT_EQ(exclusive(), 1);

  kill(host, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(host, &status, 0), host);
  EXPECT_EQ(exclusive(), 1) << "the flag outlasts the host";
  // The look after the host's end takes the lock and clears the flag: strace shows the lock
  // taken and let go.
  EXPECT_TRUE(traced.wait_until(
      [&] { return traced.stderr_text().find("LOCK_UN") != std::string::npos; }, 30s))
      << traced.stderr_text();
  EXPECT_EQ(exclusive(), 0);

  close(watcher);
  kill(simulator, SIGTERM);
  EXPECT_TRUE(traced.wait_exit(30s).has_value());
}

TEST(Pl790SimEndToEndTest, APictureThatCannotBeWrittenEndsTheRunWithStatusOne) {
  PtySession::Options options;
  options.argv = {PL790_SIM_BINARY, "--no-display", "--png", "/nonexistent-dir/lcd.png"};
  options.separate_stderr = true;
  PtySession sim(options);
  ASSERT_FALSE(simulator_port(sim).empty()) << sim.screen_text();
  sim.send_signal(SIGTERM);
  const auto status = sim.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(sim.stderr_text().find("pl790-sim: cannot write /nonexistent-dir/lcd.png"),
            std::string::npos)
      << sim.stderr_text();
}

TEST(Pl790SimCommandLineTest, HelpSucceedsOnlyWhenItCouldBeWritten) {
  const std::string sim = PL790_SIM_BINARY;
  EXPECT_EQ(shell_status(sim + " --help > /dev/null"), 0);
  if (std::filesystem::is_character_file("/dev/full")) {
    EXPECT_EQ(shell_status(sim + " --help > /dev/full 2> /dev/null"), 1);
  }
}

}  // namespace
}  // namespace kesta

#endif
