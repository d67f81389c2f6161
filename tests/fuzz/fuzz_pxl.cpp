// The readers of kesta-pxl's text inputs on any bytes: text art, and a picture file read as
// LCD4 reads it and drawn by the model.
#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/virtual/virtual_file_system.h"
#include "pxl/art.h"
#include "pxl/picture_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  kesta::pxl::parse_art(bytes);
  kesta::VirtualFileSystem files;
  files.add("P.PXL", bytes);
  const kesta::pxl::PictureCheck c = kesta::pxl::check_picture_file(files, "P.PXL");
  if (c.bitmap) kesta::pxl::format_picture_file(*c.bitmap);
  return 0;
}
