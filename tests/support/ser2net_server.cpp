#include "support/ser2net_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "support/child_signals.h"
#include "support/scratch.h"

namespace kesta {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPidFile = "ser2net.pid";
// Bounds only a failure, on a machine that may be busy with other work.
constexpr std::chrono::seconds kStartTimeout{30};
constexpr int kStopTimeoutMs = 10'000;

// The TCP ports process `pid` listens on, read off /proc (its sockets' inodes in the table of
// connections) rather than by connecting: a connection to ser2net opens the device behind it,
// and closing it again leaves the port draining for a while, so a probe would disturb the
// connection under test.
std::vector<int> listening_ports(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string link = fs::read_symlink(fd.path(), error).string();
    if (link.starts_with("socket:[")) inodes.insert(link.substr(8, link.size() - 9));
  }
  std::vector<int> ports;
  for (const char* table_path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream table(table_path);
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      // 0A: TCP_LISTEN; the port is the hex after the address's colon.
      if (state == "0A" && inodes.count(inode)) {
        ports.push_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
      }
    }
  }
  return ports;
}

// Waits for the pid file in the directory `watch` looks at, or the end of the process whose
// pidfd is `ended` (-1: none to watch); true when the file came.
bool wait_for_pid_file(DirectoryWatch& watch, int ended) {
  const auto until = Clock::now() + kStartTimeout;
  pollfd fds[] = {{watch.fd(), POLLIN, 0}, {ended, POLLIN, 0}};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    const int ready = poll(fds, ended >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const std::vector<std::string> names = watch.changes();
    if (std::find(names.begin(), names.end(), kPidFile) != names.end()) return true;
    if (fds[1].revents & POLLIN) return false;
  }
}

}  // namespace

std::string ser2net_binary() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

Ser2netServer::Ser2netServer(const fs::path& dir, const std::string& config)
    : log_(dir / "ser2net.log") {
  const fs::path config_file = dir / "ser2net.yaml";
  const fs::path pid_file = dir / kPidFile;
  std::ofstream(config_file) << config;
  std::error_code ignored;
  fs::remove(pid_file, ignored);
  const std::string binary = ser2net_binary();
  if (binary.empty()) return;
  // Watched before ser2net starts, so that the pid file cannot come unseen.
  DirectoryWatch watch(dir);
  if (watch.fd() < 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    reset_signals_for_exec();
    // -n: stay in the foreground; -u: no UUCP lock files.
    execl(binary.c_str(), binary.c_str(), "-n", "-u", "-c", config_file.c_str(), "-P",
          pid_file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ > 0) ended_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pid_ > 0 && wait_for_pid_file(watch, ended_)) ports_ = listening_ports(pid_);
}

Ser2netServer::~Ser2netServer() { kill_now(SIGTERM); }

std::string Ser2netServer::log() const {
  std::ifstream in(log_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Ser2netServer::kill_now(int sig) {
  if (pid_ <= 0) return;
  kill(pid_, sig);
  pollfd ended{ended_, POLLIN, 0};
  if (sig != SIGKILL && (ended_ < 0 || poll(&ended, 1, kStopTimeoutMs) != 1)) kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  if (ended_ >= 0) close(ended_);
  ended_ = -1;
  pid_ = -1;
}

}  // namespace kesta
