// A picture file of LCD4, read item by item by the disk-file rules.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/console.h"
#include "forms/item_reader.h"
#include "platform/file_system.h"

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
  explicit PictureFile(std::unique_ptr<InputFile> file);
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
  ItemReader items_{*this, ItemReader::Medium::kDiskFile};
  // Set once the file has ended or failed: nothing more is read from it after that.
  bool ended_ = false;
  bool failed_ = false;
  std::string failure_;
};

}  // namespace kesta
