// Files kesta writes while it runs (the trace, the display's PNG): checked at the start, where
// a refusal can still be seen, and watched for write errors, so that none is lost in silence.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "outputs/gzip_deflater.h"

namespace kesta {

// Why `path` cannot take kesta's output, or nullopt when it may: it must not be the serial
// device (`port`, when there is one) nor the terminal kesta draws on (standard input, output
// and error, /dev/tty), and its directory must exist.
std::optional<std::string> output_refused(const std::string& path,
                                          const std::optional<std::string>& port);

// The trace file, and the screens of a run without a terminal on standard output: a stdio
// stream whose writes are watched. The first write error is kept with what the system said,
// and so is a reader of a pipe that has already gone at the open. A compressed output is gzip,
// readable up to the end of every flush.
class WatchedOutput {
 public:
  // The open file, or one line for standard error.
  static std::variant<std::unique_ptr<WatchedOutput>, std::string> open(
      const std::string& path, const std::optional<std::string>& port, bool compressed = false);
  // A descriptor already open (standard output), watched the same way and left open.
  static std::variant<std::unique_ptr<WatchedOutput>, std::string> over(int fd);
  ~WatchedOutput();
  WatchedOutput(const WatchedOutput&) = delete;
  WatchedOutput& operator=(const WatchedOutput&) = delete;

  std::FILE* file() { return file_; }
  // Flushes what is buffered, and with `last` ends a compressed stream (nothing is written after
  // that); then the first error that any write met, or nullopt.
  std::optional<std::string> finish(bool last = false);

 private:
  WatchedOutput() = default;
  // The stream over fd_; false when it cannot be made.
  bool watch();
  static ssize_t write_part(void* cookie, const char* bytes, std::size_t size);
  // Writes all of `bytes`, or keeps the error; a compressed piece cannot be written in part.
  bool write_all(const std::string& bytes);

  int fd_ = -1;
  bool owns_fd_ = true;
  std::FILE* file_ = nullptr;
  int first_error_ = 0;
  std::unique_ptr<GzipDeflater> deflater_;
  std::string compressed_;  // a piece made by the deflater, kept for its size between writes
};

}  // namespace kesta
