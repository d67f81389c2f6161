// TCP ports on 127.0.0.1 that a test plays the far end of: one that refuses, one that takes a
// single connection and can close it.
#pragma once

#include <string>

namespace kesta {

// A port that nobody listens on, for as long as it is kept: it is bound, so that no other
// program's port lands on it, but not listening, so that a connection to it is refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A raw TCP port that takes one connection: the far end a test closes.
class OneConnectionPort {
 public:
  OneConnectionPort();
  ~OneConnectionPort();
  OneConnectionPort(const OneConnectionPort&) = delete;
  OneConnectionPort& operator=(const OneConnectionPort&) = delete;

  std::string name() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
  // Takes the connection and reads until `text` has come; the time only limits a failure.
  bool receive(const std::string& text);
  // Says `last` and closes the connection, as a server that turns the host away.
  void close_with(const std::string& last);

 private:
  int listener_;
  int peer_ = -1;
  int port_ = 0;
  std::string received_;
};

}  // namespace kesta
