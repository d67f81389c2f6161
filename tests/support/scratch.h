// Small helpers for tests that touch the real file system or run a program by the shell.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kesta {

// A fresh directory under the system's temporary directory, removed with the object. Its
// path is empty when it could not be made.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix = "kesta");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `command` with /bin/sh; its exit status, or -1 when it did not exit.
int shell_status(const std::string& command);

}  // namespace kesta
