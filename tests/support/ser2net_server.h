// The real ser2net, run in front of a device for the tests and the benchmark that reach
// pl790-sim across the network.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kesta {

// ser2net's path, or "" when it is not installed.
std::string ser2net_binary();

// ser2net in the foreground on `config` (YAML), written to `dir` with its log and its pid
// file. The accepters may ask for port 0: the ports it took are read off its own sockets,
// once, when it has written its pid file, which it does after every accepter listens. The
// wait for that is bounded by a time-out that only limits a failure. Killed with the object.
class Ser2netServer {
 public:
  Ser2netServer(const std::filesystem::path& dir, const std::string& config);
  ~Ser2netServer();
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  // The TCP ports it listens on; empty when it did not start, or could not listen.
  const std::vector<int>& ports() const { return ports_; }
  // What it wrote on standard output and error.
  std::string log() const;
  // Sends `sig` and reaps it; SIGKILL if it has not ended by a time-out. ser2net ends on
  // SIGTERM only once every accepter has shut down, which one that could not listen never has.
  void kill_now(int sig);

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int ended_ = -1;  // its pidfd, readable once it has ended; -1 without one
  std::vector<int> ports_;
};

}  // namespace kesta
