// A picture file of LCD4, read item by item by the disk-file rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/step_context.h"
#include "platform/file_system.h"
#include "text/item_reader.h"

namespace kesta {

inline constexpr char kInputPastEnd[] = "Input past end of file";
// An item longer than the reader takes (kItemByteLimit), as the PC's BASIC refused a line
// too long for its buffer.
inline constexpr char kLineBufferOverflow[] = "Line buffer overflow";

// One open picture file. The file ends at its physical end or at the first Ctrl-Z; the item
// reader drops its NUL bytes. No read takes more than kItemByteLimit bytes, so however large
// the file, 640 items read at most 640 times that. An OpenResource, so that the fatal ending
// can close it while the section still holds it; the destructor closes it as well.
class PictureFile final : public OpenResource, private ByteSource {
 public:
  // Bytes read between two calls of `between_chunks`: what a slow disk delivers well within
  // the tenth of a second in which a break or a termination must act.
  static constexpr std::size_t kChunk = 4096;

  // `between_chunks` runs after every kChunk bytes (the section lets the one wait look at the
  // keys and signals there); it may throw to end the reading.
  explicit PictureFile(std::unique_ptr<InputFile> file,
                       std::function<void()> between_chunks = nullptr);
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  // The next item; nullopt when there is none to be had, and failure() says why: past the end
  // of the file, an item longer than any the reader takes, or the file's own error.
  std::optional<std::string> read_item();
  const std::string& failure() const { return failure_; }

  void close() { file_.reset(); }
  bool is_open() const { return file_ != nullptr; }
  void close_resource() override { close(); }

 private:
  std::optional<std::uint8_t> next() override;

  std::unique_ptr<InputFile> file_;
  std::function<void()> between_chunks_;
  std::size_t in_chunk_ = 0;
  ItemReader items_{*this, ItemReader::Medium::kDiskFile};
  // Set once the file has ended or failed: nothing more is read from it after that.
  bool ended_ = false;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace kesta
