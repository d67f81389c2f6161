// The item reader on both media. The first byte chooses the medium, the rest is what the far
// end or the file holds. Checks what every item must be, whatever arrives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "text/item_reader.h"

namespace {

// A serial line never ends: when the input runs out the harness stops the read.
struct LineDrained {};

class InputSource final : public kesta::ByteSource {
 public:
  InputSource(const std::uint8_t* data, std::size_t size, bool file)
      : data_(data), size_(size), file_(file) {}
  std::optional<std::uint8_t> next() override {
    if (next_ < size_) return data_[next_++];
    if (!file_) throw LineDrained{};
    return std::nullopt;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  bool file_;
  std::size_t next_ = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool file = (data[0] & 1) != 0;
  InputSource source(data + 1, size - 1, file);
  kesta::ItemReader reader(
      source, file ? kesta::ItemReader::Medium::kDiskFile : kesta::ItemReader::Medium::kSerialLine);
  try {
    for (std::size_t items = 0; items <= size; ++items) {
      const std::optional<std::string> item = reader.read_item();
      if (!item) break;
      check(item->size() < kesta::kItemByteLimit);
      // NUL bytes are never part of an item, on either medium.
      check(item->find('\0') == std::string::npos);
    }
  } catch (const LineDrained&) {
  }
  return 0;
}
