// Picture files on the disk, read from the current directory.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/file_system.h"

namespace kesta {

// Opens files relative to the current directory and reads them through a buffer. Failures
// read as the PC's BASIC reported them ("File not found", "Path/File access error", ...).
class PosixFileSystem final : public FileSystem {
 public:
  std::variant<std::unique_ptr<InputFile>, OpenFailure> open(const std::string& name) override;
};

// The BASIC message for an errno value from opening a file.
std::string open_failure_message(int error);
// What kind of thing a file mode names when it is no regular file ("a FIFO", "a directory",
// "a device"...); empty for a regular file.
std::string not_a_file(unsigned mode);

}  // namespace kesta
