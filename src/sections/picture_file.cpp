#include "sections/picture_file.h"

namespace kesta {

namespace {
constexpr std::uint8_t kCtrlZ = 0x1A;
}  // namespace

PictureFile::PictureFile(std::unique_ptr<InputFile> file, std::function<void()> between_chunks)
    : file_(std::move(file)), between_chunks_(std::move(between_chunks)) {}

std::optional<std::uint8_t> PictureFile::next() {
  if (ended_ || !file_) return std::nullopt;
  if (++in_chunk_ == kChunk) {
    in_chunk_ = 0;
    // May close this file and throw: nothing of it is touched after the call.
    if (between_chunks_) between_chunks_();
    if (!file_) return std::nullopt;
  }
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
