// A picture file read as LCD4 reads it: up to 640 items, or the first failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "testing/virtual/virtual_file_system.h"
#include "sections/picture_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kesta::VirtualFileSystem files;
  files.add("FARM1.PXL", std::string(reinterpret_cast<const char*>(data), size));
  auto opened = files.open("FARM1.PXL");
  kesta::PictureFile picture(std::move(std::get<std::unique_ptr<kesta::InputFile>>(opened)));
  int items = 0;
  for (; items < 640; ++items) {
    const auto item = picture.read_item();
    if (!item) break;
    check(item->size() < kesta::kItemByteLimit);
  }
  if (items < 640) {
    check(picture.failure() == kesta::kInputPastEnd ||
          picture.failure() == kesta::kLineBufferOverflow);
    // Once failed it stays failed.
    check(!picture.read_item());
  }
  picture.close();
  return 0;
}
