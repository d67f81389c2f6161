// Sequential reading of text files by name, relative to the current directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace kesta {

// One file open for sequential reading.
class InputFile {
 public:
  enum class Status { kByte, kEnd, kError };
  virtual ~InputFile() = default;
  // Reads one byte into `byte`; on kError, `error_message()` says what went wrong.
  virtual Status read_byte(std::uint8_t& byte) = 0;
  virtual std::string error_message() const = 0;
};

// Why a file did not open: the message the program ends with ("File not found"), and for
// standard error what the system said, or what kind of thing the name is when it is no file.
struct OpenFailure {
  std::string message;
  std::string reason;  // may be empty
};

// Interface to the disk. Abstract so that tests read picture files from memory.
// The real implementation is PosixFileSystem; the test one is VirtualFileSystem.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The open file, or why not ("File not found" for a missing file). Never blocks: a name
  // that is no regular file (a FIFO, a device, a directory) is refused here.
  virtual std::variant<std::unique_ptr<InputFile>, OpenFailure> open(const std::string& name) = 0;
  // A line for standard error once `name` has failed to open, saying where it was looked for;
  // empty when there is nothing to add.
  virtual std::string open_failure_note(const std::string& /*name*/) const { return {}; }
};

}  // namespace kesta
