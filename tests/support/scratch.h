// Small helpers for tests that touch the real file system or run a program by the shell.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

// The files of a directory that are written, closed after writing or moved in, seen through
// inotify: fd() turns readable when there are some, for a wait on it with poll().
class DirectoryWatch {
 public:
  explicit DirectoryWatch(const std::filesystem::path& dir);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;
  // -1 when the directory cannot be watched.
  int fd() const { return fd_; }
  // The names seen since the last call, without waiting; each read empties fd().
  std::vector<std::string> changes();

 private:
  int fd_ = -1;
};

// Runs `command` with /bin/sh; its exit status, or -1 when it did not exit.
int shell_status(const std::string& command);

}  // namespace kesta
