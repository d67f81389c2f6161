#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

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

std::variant<std::unique_ptr<InputFile>, std::string> PosixFileSystem::open(
    const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return open_failure_message(errno);
  // A directory opens for reading; BASIC refused it at the open.
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return open_failure_message(EISDIR);
  }
  return std::make_unique<PosixInputFile>(fd);
}

}  // namespace kesta
