#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kesta {

namespace {

constexpr char kDeviceError[] = "Device I/O error";

// One open file; owns its descriptor.
class PosixInputFile final : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  Status read_byte(std::uint8_t& byte) override {
    if (next_ == end_) {
      if (failed_) return Status::kError;
      ssize_t n;
      do {
        n = ::read(fd_, buffer_.data(), buffer_.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        failed_ = true;
        return Status::kError;
      }
      if (n == 0) return Status::kEnd;
      next_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    byte = buffer_[next_++];
    return Status::kByte;
  }

  std::string error_message() const override { return failed_ ? kDeviceError : ""; }

 private:
  int fd_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t next_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

}  // namespace

std::string open_failure_message(int error) {
  switch (error) {
    case ENOENT:
      return "File not found";
    case EACCES:
    case EPERM:
      return "Permission denied";
    case EIO:
      return kDeviceError;
    default:
      return "Path/File access error";
  }
}

std::string not_a_file(unsigned mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::variant<std::unique_ptr<InputFile>, OpenFailure> PosixFileSystem::open(
    const std::string& name) {
  // O_NONBLOCK: a FIFO without a writer would hold the open for ever, out of reach of Ctrl+C.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return OpenFailure{open_failure_message(error), name + ": " + std::strerror(error)};
  }
  // Only a regular file ends: a FIFO, a terminal or /dev/zero may never send its 640 items,
  // or never send anything; BASIC refused a directory at the open as well.
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return OpenFailure{open_failure_message(error), name + ": " + std::strerror(error)};
  }
  if (const std::string kind = not_a_file(info.st_mode); !kind.empty()) {
    ::close(fd);
    return OpenFailure{open_failure_message(EISDIR), name + " is " + kind + ", not a file"};
  }
  return std::make_unique<PosixInputFile>(fd);
}

}  // namespace kesta
