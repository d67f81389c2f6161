// Whether two names given on a command line are one file: an output named as the input it is
// made from, or as another output, would be written over before it is read, or by the other.
#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>

namespace pl790 {

// The same file where both exist (a link or another spelling of the path included); the same
// path, once made absolute, where either does not exist yet.
inline bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const std::filesystem::path pb = std::filesystem::weakly_canonical(b, ec);
  return !ec && pa == pb;
}

// A file a program is given on its command line, by the option that names it ("--vcd", or
// "the trace" for an operand); an option not given has no path.
struct NamedFile {
  const char* name;
  const std::optional<std::string>* path;
};

// "--report and --trace name the same file" for the first two of `files` that are one file,
// checked before any of them is opened; nullopt when they are all apart.
inline std::optional<std::string> files_clash(std::initializer_list<NamedFile> files) {
  for (auto a = files.begin(); a != files.end(); ++a) {
    if (!*a->path) continue;
    for (auto b = a + 1; b != files.end(); ++b) {
      if (*b->path && same_file(**a->path, **b->path)) {
        return std::string(a->name) + " and " + b->name + " name the same file";
      }
    }
  }
  return std::nullopt;
}

}  // namespace pl790
