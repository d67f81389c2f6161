#include "sim/main/pty_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pl790 {

namespace {

std::optional<std::string> link_target(const std::string& path) {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

std::optional<std::string> PtyLink::make(const std::string& path, const std::string& target) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
    return path + " exists and is not a symbolic link; it is left alone";
  }
  // Made under a name of its own and renamed over the old link, so that the name never
  // points nowhere while a host may be opening it.
  const std::string temporary = path + ".pl790-sim." + std::to_string(getpid());
  ::unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0 ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temporary.c_str());
    return "cannot make the link " + path + ": " + reason;
  }
  path_ = path;
  target_ = target;
  return std::nullopt;
}

void PtyLink::remove() {
  if (path_.empty()) return;
  if (link_target(path_) == target_) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace pl790
