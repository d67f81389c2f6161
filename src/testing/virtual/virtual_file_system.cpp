/*
 * Serves scripted files from memory. open() looks a name up among the contents, then among the
 * failures, and returns a reader with its own copy of the bytes. The readers share one counter
 * with the file system, which shows how many are still open.
 */
#include "testing/virtual/virtual_file_system.h"

namespace kesta {

namespace {

class MemoryFile final : public InputFile {
 public:
  MemoryFile(std::string contents, std::optional<std::size_t> fail_at, std::string message,
             std::shared_ptr<int> open_count)
      : contents_(std::move(contents)),
        fail_at_(fail_at),
        message_(std::move(message)),
        open_count_(std::move(open_count)) {
    ++*open_count_;
  }
  ~MemoryFile() override { --*open_count_; }

  Status read_byte(std::uint8_t& byte) override {
    // Tested before the end of the contents, so a limit equal to their length gives an error, not
    // an end. With a limit of 3, three bytes are read and each later call fails.
    if (fail_at_ && pos_ >= *fail_at_) return Status::kError;
    if (pos_ >= contents_.size()) return Status::kEnd;
    byte = static_cast<std::uint8_t>(contents_[pos_++]);
    return Status::kByte;
  }
  std::string error_message() const override { return message_; }

 private:
  std::string contents_;
  std::size_t pos_ = 0;
  std::optional<std::size_t> fail_at_;
  std::string message_;
  std::shared_ptr<int> open_count_;
};

}  // namespace

void VirtualFileSystem::add_failing(const std::string& name, std::string contents,
                                    std::size_t good_bytes, std::string message) {
  files_[name] = std::move(contents);
  failures_[name] = {good_bytes, std::move(message)};
}

std::variant<std::unique_ptr<InputFile>, OpenFailure> VirtualFileSystem::open(
    const std::string& name) {
  // Noted before the lookup, so names that are not found are listed too.
  opened_.push_back(name);
  const auto it = files_.find(name);
  if (it == files_.end()) return OpenFailure{"File not found", ""};
  const auto f = failures_.find(name);
  if (f == failures_.end()) {
    return std::make_unique<MemoryFile>(it->second, std::nullopt, "", open_count_);
  }
  return std::make_unique<MemoryFile>(it->second, f->second.good_bytes, f->second.message,
                                      open_count_);
}

}  // namespace kesta
