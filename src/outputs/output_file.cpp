#include "outputs/output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kesta {

namespace {

// Two names for one file: the same device node (a tty has many names), or the same inode.
bool same_file(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// /dev/tty: whatever terminal the process has.
bool is_controlling_terminal(const struct stat& s) {
  return S_ISCHR(s.st_mode) && major(s.st_rdev) == 5 && minor(s.st_rdev) == 0;
}

}  // namespace

std::optional<std::string> output_refused(const std::string& path,
                                          const std::optional<std::string>& port) {
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0) {
    struct stat device {};
    if (port && ::stat(port->c_str(), &device) == 0 && same_file(target, device)) {
      return path + " is the serial device itself";
    }
    if (is_controlling_terminal(target)) return path + " is the terminal kesta draws on";
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      struct stat standard {};
      if (fstat(fd, &standard) == 0 && isatty(fd) && same_file(target, standard)) {
        return path + " is the terminal kesta draws on";
      }
    }
    if (S_ISDIR(target.st_mode)) return path + " is a directory";
    return std::nullopt;
  }
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code ignored;
  if (!parent.empty() && !std::filesystem::is_directory(parent, ignored)) {
    return "there is no directory " + parent.string();
  }
  return std::nullopt;
}

std::variant<std::unique_ptr<WatchedOutput>, std::string> WatchedOutput::open(
    const std::string& path, const std::optional<std::string>& port, bool compressed) {
  if (auto refused = output_refused(path, port)) return *refused;
  std::unique_ptr<WatchedOutput> out(new WatchedOutput());
  // O_NONBLOCK only for the open: a FIFO without a reader is refused instead of waited for.
  out->fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (out->fd_ < 0 && errno == ENXIO) return path + ": nothing reads this FIFO";
  if (out->fd_ < 0) return path + ": " + std::strerror(errno);
  fcntl(out->fd_, F_SETFL, fcntl(out->fd_, F_GETFL) & ~O_NONBLOCK);
  // A pipe whose reader has gone already cannot take a single line.
  pollfd p{out->fd_, POLLOUT, 0};
  if (poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0) {
    return path + ": " + std::strerror(EPIPE);
  }
  if (compressed) {
    out->deflater_ = std::make_unique<GzipDeflater>();
    if (!out->deflater_->ready()) return path + ": zlib cannot start";
  }
  if (!out->watch()) return path + ": " + std::strerror(errno);
  return out;
}

std::variant<std::unique_ptr<WatchedOutput>, std::string> WatchedOutput::over(int fd) {
  std::unique_ptr<WatchedOutput> out(new WatchedOutput());
  out->fd_ = fd;
  out->owns_fd_ = false;
  if (!out->watch()) return std::strerror(errno);
  return out;
}

bool WatchedOutput::watch() {
  cookie_io_functions_t io{};
  io.write = &WatchedOutput::write_part;
  file_ = fopencookie(this, "w", io);
  return file_ != nullptr;
}

ssize_t WatchedOutput::write_part(void* cookie, const char* bytes, std::size_t size) {
  auto* out = static_cast<WatchedOutput*>(cookie);
  if (out->deflater_) {
    out->compressed_.clear();
    if (!out->deflater_->put(bytes, size, false, out->compressed_)) {
      if (out->first_error_ == 0) out->first_error_ = EIO;
      return -1;
    }
    return out->write_all(out->compressed_) ? static_cast<ssize_t>(size) : -1;
  }
  // Not retried on EINTR: a pipe whose reader has stalled would otherwise hold the program
  // past Ctrl+C and SIGTERM. Only such a blocked write is interrupted; its loss is reported.
  const ssize_t n = ::write(out->fd_, bytes, size);
  if (n < 0 && out->first_error_ == 0) out->first_error_ = errno;
  // stdio takes a short count for a failure: the error flag is set and the stream says so.
  return n < 0 ? -1 : n;
}

bool WatchedOutput::write_all(const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    // Not retried on EINTR either, as write_part says.
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (first_error_ == 0) first_error_ = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> WatchedOutput::finish(bool last) {
  if (file_ != nullptr) std::fflush(file_);
  if (last && deflater_ && first_error_ == 0) {
    compressed_.clear();
    if (deflater_->put(nullptr, 0, true, compressed_)) write_all(compressed_);
  }
  if (first_error_ != 0) return std::strerror(first_error_);
  if (file_ != nullptr && std::ferror(file_)) return "a write failed";
  return std::nullopt;
}

WatchedOutput::~WatchedOutput() {
  if (file_ != nullptr) std::fclose(file_);
  if (fd_ >= 0 && owns_fd_) ::close(fd_);
}

}  // namespace kesta
