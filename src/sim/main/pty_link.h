// pl790-sim's --link: a symbolic link of a stable name to its pseudo-terminal, as socat's
// link= makes one, so that the host can be given the same port every time.
#pragma once

#include <optional>
#include <string>

namespace pl790 {

class PtyLink {
 public:
  PtyLink() = default;
  ~PtyLink() { remove(); }
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Makes `path` point at `target`, in place of a symbolic link already there (one a killed
  // run left, say), never of anything else. Nullopt once made; otherwise why not.
  std::optional<std::string> make(const std::string& path, const std::string& target);
  // Takes the link away, if it still points at the target (another run may have taken the name
  // over since).
  void remove();

 private:
  std::string path_;
  std::string target_;
};

}  // namespace pl790
