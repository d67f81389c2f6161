// kesta under labgrid, as a lab runs it: the example environment and test of docs/labgrid,
// copied as a user copies them, run by Debian's labgrid and its pytest plugin against
// pl790-sim behind ser2net (started as labgrid's exporter starts it) and at pl790-sim's own
// TCP port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "support/piped_process.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "support/ser2net_server.h"
#include "testing/whole_demo.h"

#ifdef PL790_SIM_BINARY

namespace kesta {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kExamples = fs::path(KESTA_SOURCE_DIR) / "docs" / "labgrid";

bool labgrid_installed() {
  return run_program({"/usr/bin/python3", "-c", "import labgrid, pytest"}).status == 0;
}

// `text` with its one `from` made `to`; a miss is a failure, so that the example cannot
// drift away from what the test changes in it.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " is not in the example environment";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// pl790-sim with no display, and the port it names in its banner.
struct Simulator {
  explicit Simulator(std::vector<std::string> args) : session(options(std::move(args))) {
    const std::regex named("(/dev/pts/[0-9]+|tcp://127\\.0\\.0\\.1:[0-9]+)");
    std::smatch m;
    std::string screen;
    if (session.wait_until([&] {
          screen = session.screen_text();
          return std::regex_search(screen, m, named);
        })) {
      port = m.str();
    }
  }
  static PtySession::Options options(std::vector<std::string> args) {
    PtySession::Options o;
    o.argv = {PL790_SIM_BINARY, "--no-display"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.rows = 40;
    o.columns = 130;
    return o;
  }
  PtySession session;
  std::string port;  // "" when it named none
};

// A place's serial port, served as labgrid serves it: "rfc2217" is pl790-sim's pty behind
// ser2net, configured as labgrid's exporter configures it (at its default speed: kesta sets
// 9600 8N1 itself); "raw" is pl790-sim's own TCP port. `port` is 0 when it did not start.
struct Place {
  Place(const fs::path& dir, const std::string& protocol)
      : sim(protocol == "raw" ? std::vector<std::string>{"--listen", "127.0.0.1:0"}
                              : std::vector<std::string>{}) {
    if (sim.port.empty()) return;
    if (protocol == "raw") {
      port = std::stoi(sim.port.substr(sim.port.rfind(':') + 1));
      return;
    }
    server.emplace(dir,
                   "connection: &con01\n"
                   "  accepter: telnet(rfc2217,mode=server),127.0.0.1,0\n"
                   "  connector: serialdev(nouucplock=true)," +
                       sim.port + ",115200n81,local\n");
    if (!server->ports().empty()) port = server->ports().front();
  }
  std::string log() { return sim.session.screen_text() + (server ? server->log() : std::string()); }

  Simulator sim;
  std::optional<Ser2netServer> server;
  int port = 0;
};

// A socket listening on a TCP port of 127.0.0.1 that the kernel picks, and that port; -1
// and 0 when it could not be made.
int loopback_listener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
    port = ntohs(a.sin_port);
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

// A TCP port on 127.0.0.1 that takes connections (the kernel completes them) and never reads
// or answers: a far end that has stopped.
class SilentPort {
 public:
  SilentPort() : fd_(loopback_listener(port_)) {}
  ~SilentPort() {
    if (fd_ >= 0) close(fd_);
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }

 private:
  int port_ = 0;
  int fd_;
};

// A far end at a TCP port on 127.0.0.1 that answers every register request (a line "? N ")
// with 0FF, one connection after another: a controller whose registers are not what they
// should be. Stopped with the object.
class WrongRepliesPort {
 public:
  WrongRepliesPort() : listen_(loopback_listener(port_)) {
    if (listen_ >= 0 && pipe2(stop_, O_CLOEXEC) == 0) {
      server_ = std::thread([this] { serve(); });
    } else {
      port_ = 0;
    }
  }
  ~WrongRepliesPort() {
    if (server_.joinable()) {
      const char stop = 0;
      EXPECT_EQ(write(stop_[1], &stop, 1), 1);
      server_.join();
    }
    for (int fd : {listen_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  WrongRepliesPort(const WrongRepliesPort&) = delete;
  WrongRepliesPort& operator=(const WrongRepliesPort&) = delete;
  int port() const { return port_; }

 private:
  // Readable `fd`, or false once told to stop.
  bool wait_for(int fd) const {
    pollfd fds[] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }
  void serve() const {
    while (wait_for(listen_)) {
      const int peer = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      std::string line;
      char bytes[256];
      ssize_t got = 0;
      while (wait_for(peer) && (got = read(peer, bytes, sizeof bytes)) > 0) {
        for (const char c : std::string_view(bytes, static_cast<size_t>(got))) {
          if (c != '\r') {
            if (line.size() < 256) line += c;
            continue;
          }
          if (line.starts_with("? ") && write(peer, "0FF\r", 4) != 4) break;
          line.clear();
        }
      }
      close(peer);
    }
  }

  int port_ = 0;
  int listen_;
  int stop_[2] = {-1, -1};
  std::thread server_;
};

// True once the file `path`, in the directory `watch` looks at, holds `text`.
bool wait_for_file_text(DirectoryWatch& watch, const fs::path& path, std::string_view text) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    if (read_file_bytes(path).find(text) != std::string::npos) return true;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd changed{watch.fd(), POLLIN, 0};
    if (left.count() <= 0 || poll(&changed, 1, static_cast<int>(left.count())) < 0) return false;
    watch.changes();
  }
}

class LabgridEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!labgrid_installed()) {
      GTEST_SKIP() << "labgrid is not installed (Debian package python3-labgrid)";
    }
    fs::create_directory(lab());
    for (const char* file : {"test_kesta.py", "registers.kes"}) {
      fs::copy_file(kExamples / file, lab() / file);
    }
  }

  const fs::path& scratch() const { return scratch_.path(); }
  fs::path lab() const { return scratch() / "lab"; }
  fs::path run_dir(const std::string& test) const { return lab() / "kesta-results" / test; }

  // The example environment with the place's port made `protocol` at 127.0.0.1:`port`, the
  // driver from the source tree and kesta from this build; `driver_lines` more of the
  // driver's attributes.
  void write_environment(int port, const std::string& protocol,
                         const std::string& driver_lines = "") const {
    std::string env = read_file_bytes(kExamples / "kesta-env.yaml");
    env = replaced(env, "/usr/share/kesta/labgrid/kestadriver.py",
                   std::string(KESTA_SOURCE_DIR) + "/labgrid/kestadriver.py");
    env = replaced(env, "host: labbox", "host: 127.0.0.1");
    env = replaced(env, "port: 3001", "port: " + std::to_string(port));
    env = replaced(env, "protocol: rfc2217", "protocol: " + protocol);
    env = replaced(env, "kesta: /usr/bin/kesta", std::string("kesta: ") + KESTA_BINARY);
    env = replaced(env, "results: kesta-results\n", "results: kesta-results\n" + driver_lines);
    std::ofstream(lab() / "kesta-env.yaml") << env;
  }

  // pytest as a lab's CI starts it, on the tests that `select` picks. Live logging shows the
  // driver's lines as they come, as a CI log does; -B leaves no bytecode in the source tree.
  std::vector<std::string> pytest_argv(const std::string& select) const {
    std::vector<std::string> argv = {"/usr/bin/python3", "-B", "-m", "pytest"};
    for (const char* option : {"-p", "no:cacheprovider", "--lg-env=kesta-env.yaml",
                               "--junitxml=pytest.xml", "--log-cli-level=INFO", "test_kesta.py"}) {
      argv.emplace_back(option);
    }
    argv.emplace_back("-k");
    argv.push_back(select);
    return argv;
  }
  // The same in a terminal of its own.
  PtySession::Options pytest(const std::string& select) const {
    PtySession::Options o;
    o.argv = pytest_argv(select);
    o.working_directory = lab().string();
    o.rows = 50;
    o.columns = 200;
    return o;
  }

  std::string pytest_report() const { return read_file_bytes(lab() / "pytest.xml"); }

  // The example's script against a raw TCP `port`, run to a failed test: pytest's JUnit
  // report, or "" when pytest did not end as a run with one failed test ends.
  std::string failed_script_report(int port) {
    write_environment(port, "raw");
    PtySession run(pytest("registers"));
    const auto status = run.wait_exit(120s);
    EXPECT_TRUE(status.has_value() && status->code == 1) << run.screen_text();
    const std::string report = pytest_report();
    EXPECT_NE(report.find("failures=\"1\""), std::string::npos) << report;
    return status && status->code == 1 ? report : "";
  }

 private:
  ScratchDirectory scratch_{"kesta_labgrid"};
};

// The example's script on each way a place serves its port: RFC 2217 through ser2net, as
// labgrid's exporter serves a USB adapter, and raw TCP, here pl790-sim's own port. The test
// passes, and what kesta read back and the trace stay in the test's directory.
TEST_F(LabgridEndToEndTest, TheExampleScriptPassesOverRfc2217AndRawTcp) {
  for (const std::string protocol : {"raw", "rfc2217"}) {
    SCOPED_TRACE(protocol);
    if (protocol == "rfc2217" && ser2net_binary().empty())
      GTEST_SKIP() << "ser2net is not installed";
    Place place(scratch(), protocol);
    ASSERT_NE(place.port, 0) << place.log();
    write_environment(place.port, protocol);
    PtySession run(pytest("registers"));
    const auto status = run.wait_exit(120s);
    ASSERT_TRUE(status.has_value()) << run.screen_text();
    EXPECT_EQ(status->code, 0) << run.screen_text();
    EXPECT_NE(pytest_report().find("tests=\"1\""), std::string::npos) << pytest_report();
    const fs::path dir = run_dir("test_registers");
    const std::string trace = read_file_bytes(dir / "trace.txt");
    EXPECT_NE(trace.find(" TX ? 3 \\x0d\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" RX 080\\x0d\n"), std::string::npos) << trace;
    EXPECT_NE(
        read_file_bytes(dir / "screens.txt").find("Contents of Register  1   = 080  =  1000 0000"),
        std::string::npos);
    // The example asks for the check: the model beside the port judged every reply.
    EXPECT_NE(read_file_bytes(dir / "summary.txt").find("3 replies checked, 0 differed"),
              std::string::npos)
        << read_file_bytes(dir / "summary.txt");
    // So does the report: kesta's own, and the JUnit file for the CI server.
    const std::string report = read_file_bytes(dir / "report.json");
    EXPECT_NE(report.find("\"replies_checked\": 3"), std::string::npos) << report;
    EXPECT_NE(report.find("\"verdict\": \"passed\""), std::string::npos) << report;
    EXPECT_NE(read_file_bytes(dir / "junit.xml").find("failures=\"0\""), std::string::npos);
  }
}

// The whole demonstration, unattended, through ser2net: the test passes on kesta's status 0.
TEST_F(LabgridEndToEndTest, TheExampleDemonstrationPassesThroughSer2net) {
  if (ser2net_binary().empty()) GTEST_SKIP() << "ser2net is not installed";
  Place place(scratch(), "rfc2217");
  ASSERT_NE(place.port, 0) << place.log();
  write_environment(place.port, "rfc2217");
  PtySession run(pytest("demonstration"));
  const auto status = run.wait_exit(300s);
  ASSERT_TRUE(status.has_value()) << run.screen_text();
  EXPECT_EQ(status->code, 0) << run.screen_text();
  const fs::path dir = run_dir("test_demonstration");
  EXPECT_NE(read_file_bytes(dir / "screens.txt").find("END OF LCD DEMO"), std::string::npos);
  const std::string summary = read_file_bytes(dir / "summary.txt");
  EXPECT_TRUE(std::regex_search(summary, std::regex(" [1-9][0-9]* replies checked, 0 differed")))
      << summary;
  EXPECT_NE(summary.find("exit status 0"), std::string::npos) << summary;
}

// A far end that takes the connection and then never answers: kesta ends with its fatal
// error, and the test fails with kesta's reason in the report CI reads; the trace is kept.
TEST_F(LabgridEndToEndTest, AFarEndThatStopsAnsweringFailsTheTestWithKestasReason) {
  const SilentPort silent;
  ASSERT_NE(silent.port(), 0);
  const std::string report = failed_script_report(silent.port());
  EXPECT_NE(report.find("KestaError: kesta: fatal error (status 1)"), std::string::npos) << report;
  EXPECT_NE(report.find("No reply from the controller"), std::string::npos) << report;
  EXPECT_NE(read_file_bytes(run_dir("test_registers") / "trace.txt").find(" TX ? 1 \\x0d\n"),
            std::string::npos);
}

// A far end whose registers differ from their reset values: kesta's check fails (status 3),
// and so does the test, as a check and with kesta's line naming the register and both
// values; the trace with the far end's reply is kept.
TEST_F(LabgridEndToEndTest, AFarEndWhoseRegistersDifferFailsTheTestAsACheck) {
  const WrongRepliesPort wrong;
  ASSERT_NE(wrong.port(), 0);
  const std::string report = failed_script_report(wrong.port());
  EXPECT_NE(report.find("KestaCheckFailed: kesta: the check failed (status 3)"), std::string::npos)
      << report;
  // kesta's line: the script's place, the register, the reply and the value expected.
  EXPECT_TRUE(std::regex_search(report, std::regex("registers\\.kes:9: register 1\\b[^\n]*"
                                                   "\\b0FF\\b[^\n]*\\b080\\b")))
      << report;
  EXPECT_NE(read_file_bytes(run_dir("test_registers") / "trace.txt").find(" RX 0FF\\x0d\n"),
            std::string::npos);
  // kesta's report and JUnit file say the same, and stay beside the trace.
  const std::string kesta_report = read_file_bytes(run_dir("test_registers") / "report.json");
  EXPECT_NE(kesta_report.find("\"exit_status\": 3"), std::string::npos) << kesta_report;
  EXPECT_NE(kesta_report.find("0FF"), std::string::npos) << kesta_report;
  EXPECT_NE(read_file_bytes(run_dir("test_registers") / "junit.xml").find("<failure"),
            std::string::npos);
}

// Ctrl+C at pytest's terminal while kesta runs: kesta breaks off (its status 130, said in its
// summary) and has ended before pytest does, so that no kesta is left holding the port.
TEST_F(LabgridEndToEndTest, CtrlCBreaksOffKestaBeforeTheTestRunEnds) {
  Place place(scratch(), "raw");
  ASSERT_NE(place.port, 0) << place.log();
  write_environment(place.port, "raw");
  PtySession run(pytest("demonstration"));
  // The driver logs the command once the run's directory stands; kesta then writes its trace.
  ASSERT_TRUE(run.wait_for_text("running " KESTA_BINARY, 60s)) << run.screen_text();
  const fs::path dir = run_dir("test_demonstration");
  DirectoryWatch watch(dir);
  ASSERT_TRUE(wait_for_file_text(watch, dir / "trace.txt", " TX I 0\\x0d"));
  run.type("\x03");
  const auto status = run.wait_exit(60s);
  ASSERT_TRUE(status.has_value()) << run.screen_text();
  EXPECT_EQ(status->code, 2) << run.screen_text();  // pytest's status for an interrupted run
  EXPECT_NE(read_file_bytes(dir / "summary.txt").find("exit status 130"), std::string::npos)
      << read_file_bytes(dir / "summary.txt");
  EXPECT_NE(read_file_bytes(dir / "report.json").find("\"exit_status\": 130"), std::string::npos)
      << read_file_bytes(dir / "report.json");
}

// A run that outlasts the driver's `timeout` is broken off as Ctrl+C would break it (kesta
// closes the port and writes its report, status 130), and the test fails saying so.
TEST_F(LabgridEndToEndTest, ARunBeyondItsTimeoutIsBrokenOffAndFails) {
  Place place(scratch(), "raw");
  ASSERT_NE(place.port, 0) << place.log();
  write_environment(place.port, "raw", "        timeout: 3\n");
  PtySession run(pytest("demonstration"));
  const auto status = run.wait_exit(120s);
  ASSERT_TRUE(status.has_value()) << run.screen_text();
  EXPECT_EQ(status->code, 1) << run.screen_text();
  EXPECT_NE(pytest_report().find("KestaError: kesta did not end within 3 s and was broken off"),
            std::string::npos)
      << pytest_report();
  EXPECT_NE(
      read_file_bytes(run_dir("test_demonstration") / "report.json").find("\"exit_status\": 130"),
      std::string::npos);
}

// The test process killed while kesta runs (a CI job cancelled; no terminal, so no hang-up):
// kesta is ended with it, closes the port and says so (143: SIGTERM), and is not left running.
TEST_F(LabgridEndToEndTest, KestaEndsWithATestProcessThatIsKilled) {
  Place place(scratch(), "raw");
  ASSERT_NE(place.port, 0) << place.log();
  write_environment(place.port, "raw");
  PipedProcess run(pytest_argv("demonstration"), lab().string());
  ASSERT_TRUE(run.wait_for_output("running " KESTA_BINARY, 60s)) << run.out() << run.err();
  const fs::path dir = run_dir("test_demonstration");
  DirectoryWatch watch(dir);
  ASSERT_TRUE(wait_for_file_text(watch, dir / "trace.txt", " TX I 0\\x0d"));
  run.send_signal(SIGKILL);
  EXPECT_TRUE(wait_for_file_text(watch, dir / "summary.txt", "exit status 143"))
      << read_file_bytes(dir / "summary.txt");
  EXPECT_TRUE(wait_for_file_text(watch, dir / "report.json", "\"exit_status\": 143"))
      << read_file_bytes(dir / "report.json");
}

}  // namespace
}  // namespace kesta

#endif  // PL790_SIM_BINARY
