#include "sections/picture_file.h"

namespace kesta {

namespace {
constexpr std::uint8_t kCtrlZ = 0x1A;
}  // namespace

PictureFile::PictureFile(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

std::optional<std::uint8_t> PictureFile::next() {
  if (ended_ || !file_) return std::nullopt;
  std::uint8_t byte = 0;
  const InputFile::Status status = file_->read_byte(byte);
  if (status == InputFile::Status::kByte && byte != kCtrlZ) return byte;
  if (status == InputFile::Status::kError) {
    failed_ = true;
    failure_ = file_->error_message();
  }
  ended_ = true;  // the physical end, a Ctrl-Z or an error
  return std::nullopt;
}

std::optional<std::string> PictureFile::read_item() {
  if (failed_) return std::nullopt;
  std::optional<std::string> item = items_.read_item();
  // An error part-way through an item spoils it, though the reader saw only an end.
  if (failed_) return std::nullopt;
  if (!item) {
    failed_ = true;
    failure_ = items_.too_long() ? kLineBufferOverflow : kInputPastEnd;
  }
  return item;
}

}  // namespace kesta
