// Files held in memory for tests: picture files that are missing, short, or broken.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kesta {

class VirtualFileSystem final : public FileSystem {
 public:
  void add(const std::string& name, std::string contents) { files_[name] = std::move(contents); }
  // The file opens, but reading fails after `good_bytes` with `message`.
  void add_failing(const std::string& name, std::string contents, std::size_t good_bytes,
                   std::string message);
  void remove(const std::string& name) { files_.erase(name); }

  std::variant<std::unique_ptr<InputFile>, OpenFailure> open(const std::string& name) override;

  const std::vector<std::string>& opened() const { return opened_; }
  // Files opened and not yet destroyed.
  int open_now() const { return *open_count_; }

 private:
  struct Failure {
    std::size_t good_bytes;
    std::string message;
  };
  std::map<std::string, std::string> files_;
  std::map<std::string, Failure> failures_;
  std::vector<std::string> opened_;
  std::shared_ptr<int> open_count_ = std::make_shared<int>(0);
};

}  // namespace kesta
