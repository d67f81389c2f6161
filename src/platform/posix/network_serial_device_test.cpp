#include "platform/posix/network_serial_device.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/posix/posix_clock.h"
#include "testing/virtual/virtual_clock.h"
#include "testing/virtual/virtual_terminal.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::string sb(std::initializer_list<int> payload) {
  std::string s = "\xff\xfa\x2c"s;
  for (int b : payload) s += static_cast<char>(b);
  return s + "\xff\xf0"s;
}

// ser2net's greeting and its answers for a port with modem lines, CTS high (as recorded; see
// the client's tests).
const std::string kGreeting =
    "\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c"s;
const std::string kAnswers = sb({105, 12}) + sb({105, 8}) + sb({106, 0}) + sb({107, 0xB0}) +
                             sb({112, 1}) + sb({105, 1}) + sb({101, 0, 0, 0x25, 0x80}) +
                             sb({102, 8}) + sb({103, 1}) + sb({104, 1});

// The far end of the socket, played inside the same wait as the device, so that nothing runs
// beside the test: it takes the connection, sends its greeting, and keeps what arrives.
class FakeServer final : public Service {
 public:
  explicit FakeServer(int family = AF_INET) {
    listen_ = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&address);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in6*>(&address);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof *a;
    }
    if (bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listen_);
      listen_ = -1;
      return;
    }
    const auto port = family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port;
    port_ = std::to_string(ntohs(port));
  }
  ~FakeServer() override {
    hang_up();
    if (listen_ >= 0) ::close(listen_);
  }
  bool listening() const { return listen_ >= 0; }
  const std::string& port() const { return port_; }
  void greet_with(std::string bytes) { greeting_ = std::move(bytes); }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void hang_up() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }
  bool connected() const { return client_ >= 0; }
  int client_fd() const { return client_; }
  // A server that stops reading: the device's output backs up into its socket, and a small
  // receive buffer (set before the device connects) makes that happen after a few KB.
  void stop_reading() { reading_ = false; }
  void start_reading() { reading_ = true; }
  void shrink_receive_buffer() {
    const int size = 4096;
    ASSERT_EQ(setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);
  }
  // Everything the device sent so far, taken once.
  std::string take_received() { return std::exchange(received_, {}); }
  const std::string& received() const { return received_; }

  void service(Instant) override {
    if (client_ < 0 && !hung_up_) {
      client_ = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client_ >= 0 && !greeting_.empty()) send(greeting_);
      return;
    }
    if (client_ < 0 || !reading_) return;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(client_, buffer, sizeof buffer, 0)) > 0) received_.append(buffer, n);
  }
  Instant next_deadline() override { return kNever; }
  // Unread input would wake the wait for ever.
  int wait_fd() const override { return client_ < 0 ? listen_ : reading_ ? client_ : -1; }

 private:
  int listen_ = -1;
  int client_ = -1;
  bool reading_ = true;
  bool hung_up_ = false;
  std::string port_;
  std::string greeting_;
  std::string received_;
};

// The device's input as the link would take it, inside the wait.
class DeviceReader final : public Service {
 public:
  explicit DeviceReader(NetworkSerialDevice& device) : device_(device) {}
  void service(Instant) override {
    while (auto b = device_.read()) bytes.push_back(*b);
  }
  Instant next_deadline() override { return device_.next_event(); }
  int wait_fd() const override { return device_.input_fd(); }
  std::vector<ReceivedByte> bytes;

 private:
  NetworkSerialDevice& device_;
};

class NetworkSerialDeviceTest : public testing::Test {
 protected:
  RemotePort port(RemotePort::Protocol protocol, std::string host = "127.0.0.1") {
    return RemotePort{protocol, std::move(host), server_.port()};
  }
  // Waits in the one wait until `done`, bounded only to turn a hang into a failure.
  bool wait_for(const std::function<bool()>& done) {
    runtime_.wait_until(runtime_.now() + 10s, done);
    return done();
  }
  // Opens `device` over RFC 2217 against the usual answers and waits until its settings have
  // gone out, down to the purge: what the server received by then, or nullopt.
  std::optional<std::string> open_negotiated(NetworkSerialDevice& device) {
    server_.greet_with(kGreeting + kAnswers);
    if (device.open(open_wait()) != std::nullopt) return std::nullopt;
    if (!wait_for([&] { return server_.received().find(sb({12, 1})) != std::string::npos; })) {
      return std::nullopt;
    }
    return server_.take_received();
  }
  OpenWait open_wait() { return OpenWait{runtime_, count_waits_}; }
  // One write of `text`, as the link makes it.
  static void write_text(SerialDevice& device, std::string_view text) {
    device.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::string data_read(const DeviceReader& reader) {
    std::string out;
    for (const ReceivedByte& b : reader.bytes) out += static_cast<char>(b.byte);
    return out;
  }

  PosixClock clock_;
  VirtualTerminal terminal_{clock_};
  Runtime runtime_{clock_, terminal_};
  FakeServer server_;
  const Runtime::Registration server_serviced_ = runtime_.add_service(server_);
  int waits_ = 0;
  std::function<void()> count_waits_ = [this] { ++waits_; };
};

TEST_F(NetworkSerialDeviceTest, RawTcpCarriesTheBytesAloneWithTheModemLinesHigh) {
  ASSERT_TRUE(server_.listening());
  NetworkSerialDevice device(port(RemotePort::Protocol::kRawTcp), clock_);
  ASSERT_EQ(device.open(open_wait()), std::nullopt);
  EXPECT_GT(waits_, 0) << "the connection is awaited in the one wait";
  EXPECT_TRUE(device.cts());
  ASSERT_TRUE(wait_for([&] { return server_.connected(); }));
  ASSERT_GE(device.room(), 4u);
  write_text(device, "\x03\x0d\xff\x00"s);
  device.set_dtr(false);  // nothing on the wire for that
  ASSERT_TRUE(wait_for([&] { return server_.received().size() >= 4; }));
  EXPECT_EQ(server_.take_received(), "\x03\x0d\xff\x00"s);

  DeviceReader reader(device);
  Runtime::Registration reader_serviced = runtime_.add_service(reader);
  server_.send("0BF\r\xff"s);
  ASSERT_TRUE(wait_for([&] { return reader.bytes.size() >= 5; }));
  EXPECT_EQ(data_read(reader), "0BF\r\xff"s);
  reader_serviced.reset();
}

TEST_F(NetworkSerialDeviceTest, ItsLeadGoesAheadOfTheWireAndARefillIsOneSend) {
  // The pacing on a clock of its own, in virtual time; the connection in the real one.
  VirtualClock pace_clock;
  NetworkSerialDevice device(port(RemotePort::Protocol::kRawTcp), pace_clock);
  ASSERT_EQ(device.open(open_wait()), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return server_.connected(); }));
  ASSERT_EQ(device.room(), kPacedLead);
  write_text(device, std::string(kPacedLead, 'x'));
  EXPECT_EQ(device.room(), 0u);
  EXPECT_FALSE(device.output_drained());
  // The wait is woken when the wire has room for a refill, not for each byte: a quarter of the
  // lead still ahead of the wire.
  const std::size_t refill = kPacedLead - refill_keep(kPacedLead);
  const Instant next = device.next_event();
  EXPECT_EQ(next, refill * kByteTime);
  // Short of a refill's worth of room nothing is taken, and the look stays at the refill.
  pace_clock.advance(next - Duration(1));
  EXPECT_EQ(device.room(), 0u);
  EXPECT_EQ(device.next_event(), next);
  pace_clock.advance(Duration(1));
  ASSERT_EQ(device.room(), refill);
  write_text(device, std::string(refill, 'y'));
  EXPECT_EQ(device.next_event(), next + refill * kByteTime);
  ASSERT_TRUE(wait_for([&] { return server_.received().size() >= kPacedLead + refill; }));
  EXPECT_EQ(server_.take_received(), std::string(kPacedLead, 'x') + std::string(refill, 'y'));
  pace_clock.advance(device.next_event() - pace_clock.now());
  pace_clock.advance(refill_keep(kPacedLead) * kByteTime);
  EXPECT_TRUE(device.output_drained());
  EXPECT_EQ(device.next_event(), kNever);
}

TEST_F(NetworkSerialDeviceTest, ARefillGoesOutWholeWithIacDoubled) {
  NetworkSerialDevice device(port(RemotePort::Protocol::kRfc2217), clock_);
  ASSERT_TRUE(open_negotiated(device).has_value());
  ASSERT_EQ(device.room(), kPacedLead);
  write_text(device, "A\xff" "BC"s);
  EXPECT_LE(device.room(), kPacedLead - 4);
  ASSERT_TRUE(wait_for([&] { return server_.received().size() >= 5; }));
  EXPECT_EQ(server_.take_received(), "A\xff\xff" "BC"s);
}

TEST_F(NetworkSerialDeviceTest, Rfc2217SetsTheLineAndEscapesIacBothWays) {
  NetworkSerialDevice device(port(RemotePort::Protocol::kRfc2217), clock_);
  // The option offered, binary asked, and the settings down to the purge.
  const std::optional<std::string> negotiated = open_negotiated(device);
  ASSERT_TRUE(negotiated.has_value());
  const std::string& sent = *negotiated;
  EXPECT_EQ(sent.substr(0, 9), "\xff\xfb\x2c\xff\xfb\x00\xff\xfd\x00"s);
  EXPECT_NE(sent.find(sb({1, 0, 0, 0x25, 0x80})), std::string::npos);
  EXPECT_TRUE(device.cts());

  write_text(device, "\xff" "A"s);
  ASSERT_TRUE(wait_for([&] { return server_.received().size() >= 3; }));
  EXPECT_EQ(server_.take_received(),
            "\xff\xff"
            "A"s);

  DeviceReader reader(device);
  Runtime::Registration reader_serviced = runtime_.add_service(reader);
  // CTS falls between two data bytes; 0xFF arrives doubled.
  server_.send("1" + sb({107, 0xA1}) + "\xff\xff"s);
  ASSERT_TRUE(wait_for([&] { return reader.bytes.size() >= 2; }));
  EXPECT_EQ(data_read(reader), "1\xff"s);
  EXPECT_FALSE(device.cts());
  reader_serviced.reset();

  // Closing drops DTR and RTS by the server's commands, by itself.
  device.close();
  ASSERT_TRUE(wait_for([&] { return server_.received().size() >= 12; }));
  EXPECT_EQ(server_.take_received(), sb({5, 9}) + sb({5, 12}));
}

TEST_F(NetworkSerialDeviceTest, FailuresToOpenSayWhy) {
  struct Case {
    RemotePort::Protocol protocol;
    std::string greeting;  // "-": nobody listens
    const char* reason;
  };
  const Case cases[] = {
      {RemotePort::Protocol::kRawTcp, "-", "cannot connect to tcp://127.0.0.1:"},
      {RemotePort::Protocol::kRfc2217, "\xff\xfe\x2c"s,
       "refused the COM-PORT option of RFC 2217 (for a raw TCP port, use tcp://)"},
      {RemotePort::Protocol::kRfc2217, kGreeting + sb({101, 0, 1, 0xC2, 0}),
       "set its port to 115200 bit/s, not 9600"},
      {RemotePort::Protocol::kRfc2217, "",
       "did not take up the COM-PORT option of RFC 2217 within 300 ms"},
      {RemotePort::Protocol::kRfc2217, kGreeting + sb({112, 1}),
       "did not answer the line settings within 300 ms (the speed, the data size, the parity, "
       "the stop bits, the flow control)"},
  };
  for (const Case& c : cases) {
    std::string service;
    if (c.greeting == "-") {
      service = FakeServer().port();  // the listener is gone again: nobody answers there
    }
    FakeServer server;
    server.greet_with(c.greeting);
    if (service.empty()) service = server.port();
    Runtime::Registration server_serviced = runtime_.add_service(server);
    NetworkSerialDevice device({c.protocol, "127.0.0.1", service}, clock_, 300ms);
    const auto reason = device.open(open_wait());
    server_serviced.reset();
    ASSERT_TRUE(reason.has_value()) << c.reason;
    EXPECT_NE(reason->find(c.reason), std::string::npos) << *reason;
    EXPECT_EQ(device.input_fd(), -1);
  }
}

TEST_F(NetworkSerialDeviceTest, ALostConnectionIsALostDeviceThatNeverWakesTheWait) {
  server_.greet_with(kGreeting + kAnswers);
  NetworkSerialDevice device(port(RemotePort::Protocol::kRfc2217), clock_);
  ASSERT_EQ(device.open(open_wait()), std::nullopt);
  DeviceReader reader(device);
  Runtime::Registration reader_serviced = runtime_.add_service(reader);
  server_.send("3F\r");
  server_.hang_up();
  ASSERT_TRUE(wait_for([&] { return device.lost(); }));
  // What came before the end is still read.
  EXPECT_EQ(data_read(reader), "3F\r");
  EXPECT_EQ(device.input_fd(), -1);
  EXPECT_EQ(device.next_event(), kNever);
  EXPECT_GT(device.room(), 0u);
  write_text(device, "x");
  EXPECT_TRUE(device.output_drained());
  reader_serviced.reset();
}

TEST_F(NetworkSerialDeviceTest, ABreakWhileTheLineIsSetEndsTheOpen) {
  // The server takes the connection and says nothing.
  NetworkSerialDevice device(port(RemotePort::Protocol::kRfc2217), clock_);
  EXPECT_THROW(device.open(OpenWait{runtime_,
                                    [this] {
                                      if (server_.connected()) throw std::runtime_error("break");
                                    }}),
               std::runtime_error);
  // The open's wait has let go of the device: waiting again services only the server.
  runtime_.wait_until(runtime_.now() + 20ms, [] { return false; });
  device.close();
  EXPECT_EQ(device.input_fd(), -1);
}

// A peer on its own thread that sends `limit` bytes of `fill` over and over as fast as the
// socket takes them (after `first`, and `last` after them), so that the device never finds the
// socket empty while it floods. The limit only turns a reader that never lets go into a
// failure rather than a hang.
class FloodingPeer {
 public:
  FloodingPeer(int fd, std::string first, std::string fill, std::size_t limit,
               std::string last = {})
      : thread_([this, fd, first = std::move(first), fill = std::move(fill), limit,
                 last = std::move(last)] {
          std::string chunk = fill;
          while (chunk.size() + fill.size() <= std::size_t{64} * 1024) chunk += fill;
          bool ok = send_all(fd, first);
          std::size_t sent = 0;
          while (ok && sent < limit && !stopped_) {
            // Whole chunks from where the last send stopped, so that `fill` stays whole.
            const std::size_t at = sent % chunk.size();
            const ssize_t n =
                send_some(fd, chunk.data() + at, std::min(chunk.size() - at, limit - sent));
            ok = n >= 0;
            if (ok) sent += static_cast<std::size_t>(n);
          }
          finished_ = ok && send_all(fd, last);
        }) {}
  ~FloodingPeer() { thread_.join(); }
  FloodingPeer(const FloodingPeer&) = delete;
  FloodingPeer& operator=(const FloodingPeer&) = delete;
  // True once it has sent all it was to send: nothing held it back.
  bool finished() const { return finished_; }
  // Ends the flood within one wait for room.
  void stop() { stopped_ = true; }

 private:
  // What one send took (0 when the socket was full), or -1 once the connection has failed.
  static ssize_t send_some(int fd, const char* data, std::size_t size) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno != EAGAIN && errno != EINTR) return -1;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 100);
    return 0;
  }
  static bool send_all(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = send_some(fd, bytes.data() + sent, bytes.size() - sent);
      if (n < 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::atomic<bool> finished_ = false;
  std::atomic<bool> stopped_ = false;
  std::thread thread_;
};

// Takes the device's input as the link does, at most a queue's worth a round, and keeps the
// most the device ever held of input and of output, and the data that came.
class CountingReader final : public Service {
 public:
  explicit CountingReader(NetworkSerialDevice& device) : device_(device) {}
  void service(Instant) override {
    ++rounds;
    for (int n = 0; n < 512; ++n) {
      const auto b = device_.read();
      if (!b) break;
      ++bytes;
      if (b->byte != 'z') text += static_cast<char>(b->byte);
    }
    most_held = std::max(most_held, device_.input_held());
    most_output_held = std::max(most_output_held, device_.output_held());
  }
  Instant next_deadline() override { return device_.next_event(); }
  int wait_fd() const override { return device_.input_fd(); }
  std::size_t rounds = 0;
  std::size_t bytes = 0;
  std::string text;  // what came but the flood's filler
  std::size_t most_held = 0;
  std::size_t most_output_held = 0;

 private:
  NetworkSerialDevice& device_;
};

TEST_F(NetworkSerialDeviceTest, APeerThatFloodsIsHeldBackByTheWindowAndEveryWaitEndsOnTime) {
  NetworkSerialDevice device(port(RemotePort::Protocol::kRawTcp), clock_);
  ASSERT_EQ(device.open(open_wait()), std::nullopt);
  ASSERT_TRUE(wait_for([&] { return server_.connected(); }));
  {
    // Everything the sockets take, sent before the device reads a byte: one read holds no more
    // than the link's queue takes, and the rest stays in the socket.
    const std::string chunk(std::size_t{64} * 1024, 'z');
    while (::send(server_.client_fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
    ASSERT_TRUE(device.read().has_value());
    ASSERT_LE(device.input_held(), 512u);
  }
  CountingReader reader(device);
  Runtime::Registration reader_serviced = runtime_.add_service(reader);
  const std::size_t limit = 256u << 20;
  FloodingPeer peer(server_.client_fd(), "", "z", limit);
  // A wait while the peer floods ends at its deadline, the device's input bounded throughout.
  const Instant deadline = runtime_.now() + 100ms;
  runtime_.wait_until(deadline, [] { return false; });
  EXPECT_GE(runtime_.now(), deadline);
  EXPECT_FALSE(peer.finished()) << "the wait ran on until the peer stopped";
  EXPECT_GT(reader.bytes, 0u);
  EXPECT_LE(reader.most_held, 512u);
  reader_serviced.reset();
  ::shutdown(server_.client_fd(), SHUT_RDWR);  // ends the peer's sends
}

// Requests the device declines every time (WILL STATUS, DO TERMINAL-TYPE), and its answers.
const std::string kDeclined = "\xff\xfb\x05\xff\xfd\x18"s;
const std::string kDeclines = "\xff\xfe\x05\xff\xfc\x18"s;

class HeldOutputTest : public NetworkSerialDeviceTest {
 protected:
  // Opens the device against a server that then stops reading and floods it with requests,
  // then `last`, and waits until the device holds all it may of the answers.
  void flood_until_held(std::string last = {}) {
    server_.shrink_receive_buffer();
    ASSERT_TRUE(open_negotiated(device_).has_value());
    server_.stop_reading();
    peer_.emplace(server_.client_fd(), "", kDeclined, kFlood, std::move(last));
    ASSERT_TRUE(wait_for([&] {
      return peer_->finished() || device_.output_held() >= NetworkSerialDevice::kHeldOutput;
    }));
  }
  // A few MB, far more than the sockets between the two take.
  static constexpr std::size_t kFlood = std::size_t{6} << 21;  // 12 MB of whole requests
  static constexpr std::size_t kMostHeld =
      NetworkSerialDevice::kHeldOutput + NetworkSerialDevice::kReadBytes;

  NetworkSerialDevice device_{port(RemotePort::Protocol::kRfc2217), clock_};
  CountingReader reader_{device_};
  const Runtime::Registration reader_serviced_ = runtime_.add_service(reader_);
  std::optional<FloodingPeer> peer_;
};

TEST_F(HeldOutputTest, AServerThatFloodsRequestsAndNeverReadsIsHeldBackUntilItReads) {
  flood_until_held("0BF\r");
  // The requests stay in the socket, and the wait sleeps to its deadline rather than spin on
  // a socket that stays readable.
  const std::size_t rounds = reader_.rounds;
  runtime_.wait_until(runtime_.now() + 200ms, [] { return false; });
  EXPECT_LE(reader_.rounds - rounds, 20u) << "the wait spun while the device held off";
  EXPECT_FALSE(peer_->finished()) << "nothing held the server back";
  EXPECT_LE(reader_.most_output_held, kMostHeld);

  // Once the server reads, every request is answered once, and the data behind them comes.
  server_.start_reading();
  const std::size_t answers = kFlood / kDeclined.size() * kDeclines.size();
  ASSERT_TRUE(wait_for([&] { return reader_.text == "0BF\r"; })) << reader_.text.size();
  ASSERT_TRUE(wait_for([&] { return server_.received().size() >= answers; }));
  std::string expected;
  for (std::size_t n = 0; n < kFlood / kDeclined.size(); ++n) expected += kDeclines;
  EXPECT_TRUE(server_.received() == expected) << server_.received().size();
  EXPECT_TRUE(peer_->finished());
  EXPECT_LE(reader_.most_output_held, kMostHeld);
}

TEST_F(HeldOutputTest, AServerThatClosesItsEndIsALostDeviceWhileReadingIsHeldOff) {
  // The end of the server's side comes behind all it sent, and shows only once the device's
  // socket has taken that: the requests go at the pace the device reads them (a read's worth a
  // round) until it holds off, so that little is left in flight.
  server_.shrink_receive_buffer();
  ASSERT_TRUE(open_negotiated(device_).has_value());
  server_.stop_reading();
  std::string round_of_requests;
  while (round_of_requests.size() < NetworkSerialDevice::kReadBytes) {
    round_of_requests += kDeclined;
  }
  ASSERT_TRUE(wait_for([&] {
    if (device_.output_held() >= NetworkSerialDevice::kHeldOutput) return true;
    const ssize_t n = ::send(server_.client_fd(), round_of_requests.data(),
                             round_of_requests.size(), MSG_NOSIGNAL);
    return n != static_cast<ssize_t>(round_of_requests.size());  // a failure ends it too
  }));
  ASSERT_GE(device_.output_held(), NetworkSerialDevice::kHeldOutput);
  ::shutdown(server_.client_fd(), SHUT_WR);
  const std::size_t rounds = reader_.rounds;
  ASSERT_TRUE(wait_for([&] { return device_.lost(); }));
  EXPECT_EQ(device_.input_fd(), -1);
  EXPECT_LE(reader_.rounds - rounds, 20u) << "the wait spun";
}

TEST_F(HeldOutputTest, AServerThatResetsTheConnectionIsALostDeviceWhileReadingIsHeldOff) {
  flood_until_held();
  peer_->stop();
  peer_.reset();
  // Closed with the answers unread, the server's end resets the connection.
  server_.hang_up();
  ASSERT_TRUE(wait_for([&] { return device_.lost(); }));
  EXPECT_EQ(device_.input_fd(), -1);
}

TEST_F(NetworkSerialDeviceTest, AServerThatNeverEndsASubnegotiationLetsTheOpenTimeOut) {
  const Duration open_time = 300ms;
  NetworkSerialDevice device(port(RemotePort::Protocol::kRfc2217), clock_, open_time);
  int rounds = 0;
  std::optional<FloodingPeer> peer;
  const OpenWait wait{runtime_, [&] {
    ++rounds;
    // Once the device has connected, the server begins a subnegotiation and never ends it.
    if (!peer && server_.connected()) {
      peer.emplace(server_.client_fd(), kGreeting + "\xff\xfa\x2c\x65"s, "z", 256u << 20);
    }
  }};
  const auto reason = device.open(wait);
  ASSERT_TRUE(reason.has_value());
  EXPECT_NE(reason->find("did not answer the line settings within 300 ms"), std::string::npos)
      << *reason;
  ASSERT_TRUE(peer.has_value());
  EXPECT_FALSE(peer->finished()) << "the open ran on until the server stopped";
  EXPECT_GT(rounds, 2) << "the wait went round while the server sent";
  ::shutdown(server_.client_fd(), SHUT_RDWR);
}

TEST_F(NetworkSerialDeviceTest, ANameServerThatNeverAnswersLetsTheOpenTimeOut) {
  // A lookup that hangs until the test lets it go, as one does while the name server is away.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    bool looked_up = false;
    bool open_returned = false;
  };
  const auto gate = std::make_shared<Gate>();
  const NetworkSerialDevice::Lookup hanging = [gate](const std::string& host,
                                                     const std::string& service, addrinfo** found) {
    std::unique_lock lock(gate->m);
    gate->cv.wait(lock, [&] { return gate->open; });
    gate->looked_up = true;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    return getaddrinfo(host.c_str(), service.c_str(), &hints, found);
  };
  NetworkSerialDevice device(port(RemotePort::Protocol::kRawTcp, "localhost"), clock_, 300ms,
                             hanging);
  // Lets the lookup go once the open has given up, or after ten seconds, so that a device that
  // waits for it fails the test rather than hang it.
  std::thread release([gate] {
    std::unique_lock lock(gate->m);
    gate->cv.wait_for(lock, 10s, [&] { return gate->open_returned; });
    gate->open = true;
    gate->cv.notify_all();
  });
  const auto reason = device.open(open_wait());
  bool looked_up = false;
  {
    const std::lock_guard lock(gate->m);
    looked_up = gate->looked_up;
    gate->open_returned = true;
    gate->cv.notify_all();
  }
  release.join();
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(*reason, "cannot find the host localhost within 300 ms");
  EXPECT_FALSE(looked_up) << "the open waited for the name server past its time";
  EXPECT_GT(waits_, 0) << "the lookup is awaited in the one wait";
}

TEST_F(NetworkSerialDeviceTest, AnIpv6AddressInBracketsConnects) {
  FakeServer server(AF_INET6);
  if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  Runtime::Registration server_serviced = runtime_.add_service(server);
  NetworkSerialDevice device({RemotePort::Protocol::kRawTcp, "::1", server.port()}, clock_);
  EXPECT_EQ(device.open(open_wait()), std::nullopt);
  EXPECT_TRUE(wait_for([&] { return server.connected(); }));
  server_serviced.reset();
}

TEST_F(NetworkSerialDeviceTest, AHostNameIsLookedUp) {
  NetworkSerialDevice device(port(RemotePort::Protocol::kRawTcp, "localhost"), clock_);
  // localhost may name ::1 first, where nobody listens: the next address is tried.
  EXPECT_EQ(device.open(open_wait()), std::nullopt);
  EXPECT_TRUE(wait_for([&] { return server_.connected(); }));
}

}  // namespace
}  // namespace kesta
