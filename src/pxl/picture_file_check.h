// A picture file read exactly as LCD4 reads it, by the demonstration's own picture-file reader,
// and drawn by the software PL790, so that a file which the demonstration would stop at or
// which the controller would not draw is found here first, with the item that is wrong.
#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "pxl/bitmap.h"

namespace kesta::pxl {

struct PictureProblem {
  int item = 0;  // from 1; 0 when the file cannot be opened at all
  std::string message;
};

struct PictureCheck {
  std::optional<Bitmap> bitmap;  // as the controller draws it, when there is no problem
  std::optional<PictureProblem> problem;
  int items_after = 0;  // items after the last one LCD4 reads: never sent
};

PictureCheck check_picture_file(FileSystem& files, const std::string& name);

// The bytes of a picture file laid out as the shipped ones: 64 CR LF lines of ten items such
// as 0FFH, separated by commas.
std::string format_picture_file(const Bitmap& bitmap);

}  // namespace kesta::pxl
