#include "platform/posix/whole_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kesta {

namespace fs = std::filesystem;

namespace {

// A bare "out.png" has no parent path, so "." stands in; rename() cannot cross file systems.
fs::path directory_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Why `path` may not be replaced by a new file, or nullopt.
std::optional<std::string> not_replaceable(const std::string& path) {
  struct stat s {};
  // lstat() looks at a link itself, where stat() would follow it.
  if (::lstat(path.c_str(), &s) != 0) return std::nullopt;
  if (S_ISREG(s.st_mode)) return std::nullopt;
  if (S_ISLNK(s.st_mode)) return "it is a symbolic link";
  if (S_ISDIR(s.st_mode)) return "it is a directory";
  return "it is not a regular file";
}

}  // namespace

std::string make_private_temporary(const fs::path& dir, const std::string& stem, int& fd) {
  std::string name = (dir / ("." + stem + ".XXXXXX")).string();
  fd = mkstemp(name.data());
  return fd < 0 ? "" : name;
}

std::optional<std::string> write_file_whole(
    const std::string& path, const std::function<bool(const std::string& temporary)>& fill) {
  if (auto why = not_replaceable(path)) return why;
  int fd = -1;
  const std::string temporary =
      make_private_temporary(directory_of(path), fs::path(path).filename().string(), fd);
  if (temporary.empty()) return std::strerror(errno);
  // mkstemp makes the file for its owner alone; the file gets what the umask allows.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  ::close(fd);
  // Cleared so that a stale errno is not reported as the reason fill() failed.
  errno = 0;
  if (!fill(temporary)) {
    const std::string why = errno != 0 ? std::strerror(errno) : "the write failed";
    ::unlink(temporary.c_str());
    return why;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Copied before unlink(), which may change errno.
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return why;
  }
  return std::nullopt;
}

std::optional<std::string> write_text_whole(const std::string& path, const std::string& text) {
  return write_file_whole(path, [&text](const std::string& temporary) {
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && written;
  });
}

}  // namespace kesta
