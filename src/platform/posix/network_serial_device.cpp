#include "platform/posix/network_serial_device.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace kesta {

namespace {

// What a close reads of the unread input before it lets go: what a loopback socket holds.
constexpr int kDrainReads = 256;

int look_up(const std::string& host, const std::string& service, addrinfo** found) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  return getaddrinfo(host.c_str(), service.c_str(), &hints, found);
}

std::string seconds_text(Duration d) {
  using namespace std::chrono;
  if (d < seconds(1)) return std::to_string(duration_cast<milliseconds>(d).count()) + " ms";
  return std::to_string(duration_cast<seconds>(d).count()) + " s";
}

}  // namespace

// A lookup on a thread of its own: a name server that is slow or away must not hold the open
// past its time, nor keep a break from ending it. The thread owns its share, so that an open
// that gives up leaves it to finish alone.
struct NetworkSerialDevice::PendingLookup {
  PendingLookup() : done_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~PendingLookup() {
    if (found != nullptr) freeaddrinfo(found);
    if (done_fd >= 0) ::close(done_fd);
  }
  PendingLookup(const PendingLookup&) = delete;
  PendingLookup& operator=(const PendingLookup&) = delete;

  const int done_fd;  // readable once the lookup has ended
  std::mutex mutex;
  bool done = false;
  int result = 0;
  int error = 0;  // errno, for EAI_SYSTEM
  addrinfo* found = nullptr;
};

namespace {

// Wakes the one wait when the lookup ends.
class LookupWait final : public Service {
 public:
  explicit LookupWait(int fd) : fd_(fd) {}
  void service(Instant) override {
    std::uint64_t count = 0;
    while (::read(fd_, &count, sizeof count) > 0) {
    }
  }
  Instant next_deadline() override { return kNever; }
  int wait_fd() const override { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::variant<NetworkSerialDevice::Addresses, std::string> NetworkSerialDevice::look_up_host(
    Instant deadline) {
  const auto pending = std::make_shared<PendingLookup>();
  if (pending->done_fd < 0)
    return std::string("cannot wait for the network: ") + std::strerror(errno);
  std::thread([pending, lookup = lookup_, host = port_.host, service = port_.service] {
    addrinfo* found = nullptr;
    const int result = lookup(host, service, &found);
    const int error = errno;
    const std::lock_guard lock(pending->mutex);
    pending->done = true;
    pending->result = result;
    pending->error = error;
    pending->found = found;
    const std::uint64_t one = 1;
    (void)!::write(pending->done_fd, &one, sizeof one);
  }).detach();
  const auto done = [&] {
    const std::lock_guard lock(pending->mutex);
    return pending->done;
  };
  {
    LookupWait lookup_wait(pending->done_fd);
    const Runtime::Registration waited = runtime_->add_service(lookup_wait);
    runtime_->wait_until(deadline, [&] {
      while_waiting_();
      return done();
    });
  }
  const std::lock_guard lock(pending->mutex);
  if (!pending->done)
    return "cannot find the host " + port_.host + " within " + seconds_text(open_time_);
  if (pending->result != 0) {
    return "cannot find the host " + port_.host + " (" +
           (pending->result == EAI_SYSTEM ? std::strerror(pending->error)
                                          : gai_strerror(pending->result)) +
           ")";
  }
  return Addresses(std::exchange(pending->found, nullptr), freeaddrinfo);
}

// The device as a service of the one wait while it connects and sets the line: the link is
// not open yet, so nothing else looks at the socket.
class NetworkSerialDevice::Opening final : public Service {
 public:
  explicit Opening(NetworkSerialDevice& device)
      : device_(device), serviced_(device.runtime_->add_service(*this)) {}
  Opening(const Opening&) = delete;
  Opening& operator=(const Opening&) = delete;

  void service(Instant) override { device_.pump(); }
  Instant next_deadline() override { return kNever; }
  int wait_fd() const override { return device_.input_fd(); }

 private:
  NetworkSerialDevice& device_;
  Runtime::Registration serviced_;
};

NetworkSerialDevice::NetworkSerialDevice(RemotePort port, Clock& clock, Duration open_time,
                                         Lookup lookup)
    : port_(std::move(port)), lookup_(std::move(lookup)), clock_(clock), open_time_(open_time) {
  if (!lookup_) lookup_ = look_up;
}

std::optional<std::string> NetworkSerialDevice::open(const OpenWait& wait) {
  if (fd_ >= 0) return std::nullopt;
  runtime_ = &wait.runtime;
  while_waiting_ = wait.each_round;
  lost_ = false;
  input_.clear();
  output_.clear();
  heard_.clear();
  pace_.reset();
  client_.reset();
  const Instant deadline = runtime_->now() + open_time_;

  auto looked_up = look_up_host(deadline);
  if (auto* failure = std::get_if<std::string>(&looked_up)) return *failure;
  const Addresses addresses = std::move(std::get<Addresses>(looked_up));
  const addrinfo* found = addresses.get();
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) return std::string("cannot wait for the network: ") + std::strerror(errno);

  // A name may stand for several addresses (IPv6 and IPv4): the first that answers is taken.
  std::string reason = "no address for " + port_.host;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    auto failure = connect_to(*a, deadline);
    if (!failure) break;
    reason = *failure;
  }
  if (fd_ < 0) {
    ::close(epoll_fd_);
    epoll_fd_ = -1;
    return reason;
  }
  // A refill goes at the wire's pace: none may wait for a fuller packet.
  const int on = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (port_.protocol == RemotePort::Protocol::kRfc2217) {
    if (auto failure = set_up_line(deadline)) {
      close_socket();
      return failure;
    }
  }
  return std::nullopt;
}

std::optional<std::string> NetworkSerialDevice::connect_to(const addrinfo& address,
                                                           Instant deadline) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return "cannot connect to " + port_.name() + ": " + std::strerror(errno);
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
    const int error = errno;
    ::close(fd);
    return "cannot connect to " + port_.name() + ": " + std::strerror(error);
  }
  fd_ = fd;
  connecting_ = true;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
  ev.data.fd = fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd_, &ev);
  watched_ = ev.events;

  {
    Opening opening(*this);
    runtime_->wait_until(deadline, [this] {
      while_waiting_();
      return !connecting_;
    });
  }
  const int error = connecting_ ? ETIMEDOUT : connect_error_;
  if (error == 0) return std::nullopt;
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd_, nullptr);
  ::close(fd_);
  fd_ = -1;
  connecting_ = false;
  if (error == ETIMEDOUT) {
    return port_.name() + " did not answer within " + seconds_text(open_time_);
  }
  return "cannot connect to " + port_.name() + ": " + std::strerror(error);
}

void NetworkSerialDevice::finish_connect() {
  pollfd p{fd_, POLLOUT, 0};
  if (poll(&p, 1, 0) != 1 || p.revents == 0) return;
  socklen_t length = sizeof connect_error_;
  connect_error_ = 0;
  getsockopt(fd_, SOL_SOCKET, SO_ERROR, &connect_error_, &length);
  connecting_ = false;
  // From here only input (and room, while bytes wait) wakes the wait; a socket that is
  // merely writable would wake it for ever.
  if (connect_error_ == 0) {
    watch();
  } else {
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd_, nullptr);
  }
}

std::optional<std::string> NetworkSerialDevice::set_up_line(Instant deadline) {
  client_.emplace();
  take_client_output();
  {
    Opening opening(*this);
    runtime_->wait_until(deadline, [this] {
      while_waiting_();
      return client_->ready() || client_->refusal() || lost_;
    });
  }
  const std::string server = "the server at " + port_.name();
  if (client_->refusal()) return server + " " + *client_->refusal();
  if (lost_) return server + " closed the connection while the line was being set" + server_said();
  if (!client_->ready()) {
    const std::string missing = client_->unanswered();
    if (missing == "the COM-PORT option") {
      return server + " did not take up the COM-PORT option of RFC 2217 within " +
             seconds_text(open_time_) + " (for a raw TCP port, use tcp://)";
    }
    return server + " did not answer the line settings within " + seconds_text(open_time_) + " (" +
           missing + ")";
  }
  return std::nullopt;
}

void NetworkSerialDevice::close() {
  if (fd_ < 0) return;
  set_dtr(false);
  set_rts(false);
  close_socket();
}

void NetworkSerialDevice::close_socket() {
  if (!lost_) {
    flush_output();
    // Unread input would turn the close into a reset, which throws away what is still unsent.
    // A socket's worth at most: a peer that never pauses would keep the close from ending.
    std::uint8_t buffer[4096];
    for (int n = 0; n < kDrainReads && recv(fd_, buffer, sizeof buffer, 0) > 0; ++n) {
    }
    shutdown(fd_, SHUT_WR);
  }
  ::close(fd_);
  fd_ = -1;
  ::close(epoll_fd_);
  epoll_fd_ = -1;
  client_.reset();
  output_.clear();
  input_.clear();
}

void NetworkSerialDevice::set_dtr(bool high) {
  if (fd_ < 0 || lost_ || !client_) return;
  client_->set_dtr(high);
  take_client_output();
}

void NetworkSerialDevice::set_rts(bool high) {
  if (fd_ < 0 || lost_ || !client_) return;
  client_->set_rts(high);
  take_client_output();
}

void NetworkSerialDevice::take_client_output() {
  output_ += client_->take_output();
  flush_output();
}

void NetworkSerialDevice::watch() {
  if (connecting_) return;
  // Unread input would wake the wait for ever while the device holds off; a hang-up still
  // shows.
  const std::uint32_t events = EPOLLRDHUP | (output_.size() < kHeldOutput ? EPOLLIN : 0u) |
                               (output_.empty() ? 0u : EPOLLOUT);
  if (events == watched_) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd_, &ev);
  watched_ = events;
}

void NetworkSerialDevice::look_for_hang_up() {
  pollfd p{fd_, POLLRDHUP, 0};
  if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) lost_ = true;
}

bool NetworkSerialDevice::flush_output() {
  if (fd_ < 0 || lost_ || connecting_) return output_.empty();
  while (!output_.empty()) {
    const ssize_t n = send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      output_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      lost_ = true;  // the server has gone (EPIPE, ECONNRESET)
      output_.clear();
      return true;
    }
  }
  watch();
  return output_.empty();
}

void NetworkSerialDevice::fill_input() {
  if (fd_ < 0 || lost_ || connecting_) return;
  // Held off, the input waits in the socket until the server takes the answers; a server that
  // has ended its side meanwhile will take none, and the connection counts as lost.
  flush_output();
  if (output_.size() >= kHeldOutput) {
    look_for_hang_up();
    return;
  }
  // One read, as the link takes a queue's worth a round: a peer that never pauses cannot keep
  // the wait from its deadline, and what the program has not taken yet stays in the socket.
  std::uint8_t buffer[kReadBytes];
  ssize_t n;
  do {
    n = recv(fd_, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    const std::span<const std::uint8_t> got(buffer, static_cast<std::size_t>(n));
    const std::size_t before = input_.size();
    if (client_) {
      client_->receive(got, input_);
    } else {
      for (std::uint8_t b : got) input_.push_back(ReceivedByte{b, false});
    }
    for (std::size_t i = before; i < input_.size(); ++i) heard_.hear(input_[i].byte);
  } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    lost_ = true;  // the server closed the connection, or it failed
  }
  // Negotiations the server began mid-stream are answered at once.
  if (client_ && !lost_) take_client_output();
}

std::string NetworkSerialDevice::server_said() const {
  const std::string line = heard_.shown();
  if (line.empty()) return {};
  return " (the last line it sent: \"" + line + "\")";
}

std::string NetworkSerialDevice::lost_reason() const {
  return "the server at " + port_.name() + " closed the connection" + server_said();
}

void NetworkSerialDevice::pump() {
  if (connecting_) {
    finish_connect();
    return;
  }
  fill_input();
  // Nobody takes the data while the line is set, yet the negotiation behind it must be read:
  // what came first gives way, as a UART's overrun loses it.
  if (input_.size() > kReadBytes) input_.erase(input_.begin(), input_.end() - kReadBytes);
  flush_output();
}

std::size_t NetworkSerialDevice::room() {
  // A lost connection takes everything: its bytes go nowhere, and nothing waits for them.
  if (fd_ < 0 || lost_) return pace_.lead();
  if (!flush_output()) return 0;
  return pace_.refill_room(clock_.now());
}

void NetworkSerialDevice::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0 || lost_ || bytes.empty()) return;
  if (client_) {
    for (std::uint8_t byte : bytes) client_->send_data(byte);
    output_ += client_->take_output();
  } else {
    output_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  pace_.sent(clock_.now(), bytes.size());
  flush_output();
}

bool NetworkSerialDevice::output_drained() {
  if (fd_ < 0 || lost_) return true;
  return flush_output() && pace_.drained(clock_.now());
}

std::optional<ReceivedByte> NetworkSerialDevice::read() {
  if (input_.empty()) fill_input();
  if (input_.empty()) return std::nullopt;
  const ReceivedByte byte = input_.front();
  input_.pop_front();
  return byte;
}

Instant NetworkSerialDevice::next_event() {
  if (fd_ < 0 || lost_) return kNever;
  // Room in the socket wakes the wait by the descriptor; the wire's pace by the clock.
  return pace_.next_change(clock_.now());
}

}  // namespace kesta
