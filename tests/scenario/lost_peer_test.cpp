// A network far end that closes while kesta waits on it: the link over a real connection,
// on the system clock, against a server made here that closes when told.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "console/console.h"
#include "console/program_end.h"
#include "link/controller_link.h"
#include "platform/posix/network_serial_device.h"
#include "platform/posix/posix_clock.h"
#include "platform/runtime.h"
#include "testing/virtual/virtual_terminal.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

// A raw TCP port on loopback that takes one host; what it says and when it leaves is the test's.
class ClosingServer {
 public:
  ClosingServer() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), length) == 0 && listen(listen_, 1) == 0 &&
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
      port_ = std::to_string(ntohs(a.sin_port));
    }
  }
  ~ClosingServer() {
    leave();
    ::close(listen_);
  }
  ClosingServer(const ClosingServer&) = delete;
  ClosingServer& operator=(const ClosingServer&) = delete;

  const std::string& port() const { return port_; }
  // The host's connection has waited in the backlog since its connect; blocks until it has.
  void take_host() { host_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC); }
  void say(const std::string& text) const {
    ASSERT_EQ(send(host_, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }
  void leave() {
    if (host_ >= 0) ::close(host_);
    host_ = -1;
  }

 private:
  int listen_ = -1;
  int host_ = -1;
  std::string port_;
};

// The program's side: the one wait on the system clock, a console without a terminal.
struct Host {
  PosixClock clock;
  VirtualTerminal terminal{clock};
  Runtime runtime{clock, terminal};
  Console console{runtime};
};

// Opens the link on the server's port, lets the server say `words` and leave, and reads
// replies as a section does until the run ends. How it ended, and how long the reads took.
struct Ending {
  ProgramEnd end;
  std::string message;  // on the screen
  Duration took{};
};
Ending read_as_the_server_leaves(ClosingServer& server, const std::string& words) {
  Host host;
  NetworkSerialDevice device(RemotePort{RemotePort::Protocol::kRawTcp, "127.0.0.1", server.port()},
                             host.clock);
  ControllerLink link(host.console, device);
  Ending ending;
  const Instant start = host.runtime.now();
  try {
    link.open_link(false);
    server.take_host();
    server.say(words);
    server.leave();
    // Bounded only so that the fault fails the test instead of hanging it.
    for (;;) link.read_item_within(20s, "No reply from the controller");
  } catch (const ProgramEnd& end) {
    ending.end = end;
  }
  ending.message = host.console.fatal_message();
  ending.took = host.runtime.now() - start;
  return ending;
}

TEST(LostPeerTest, AServerThatClosesDuringAReplyEndsTheRunAtOnceAsALostDevice) {
  ClosingServer server;
  ASSERT_FALSE(server.port().empty());
  const Ending ending = read_as_the_server_leaves(server, "");
  EXPECT_EQ(ending.end.status, kExitFatal);
  EXPECT_EQ(ending.message, "Device I/O error");
  EXPECT_EQ(ending.end.note,
            "the server at tcp://127.0.0.1:" + server.port() + " closed the connection");
  // Not the reply's time-out: the end of the connection itself.
  EXPECT_LT(ending.took, 10s);
}

TEST(LostPeerTest, TheReasonQuotesTheServersLastLineEscapedAndCut) {
  const struct {
    std::string words;
    std::string quoted;
  } cases[] = {
      {"Port's device already in use\r\n", "Port's device already in use"},
      {"first\r\n\x1b]0;owned\x07\r\n", "\\x1b]0;owned\\x07"},
      {std::string(5000, 'w'), std::string(NetworkSerialDevice::kHeardBytes, 'w')},
  };
  for (const auto& c : cases) {
    ClosingServer server;
    ASSERT_FALSE(server.port().empty());
    const Ending ending = read_as_the_server_leaves(server, c.words);
    EXPECT_EQ(ending.message, "Device I/O error") << c.quoted;
    EXPECT_EQ(ending.end.note, "the server at tcp://127.0.0.1:" + server.port() +
                                   " closed the connection (the last line it sent: \"" + c.quoted +
                                   "\")");
  }
}

}  // namespace
}  // namespace kesta
