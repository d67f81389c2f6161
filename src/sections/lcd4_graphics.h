// LCD4: the controller's graphics, a built-in bitmap and four pictures read from disk.
#pragma once

#include <string>

namespace kesta {

class Demo;

inline constexpr int kPictureFiles = 4;
// FARM1.PXL to FARM4.PXL, by number.
std::string picture_file_name(int picture);

void lcd4_graphics(Demo& demo);
// The pictures of LCD4: FARM1.PXL to FARM4.PXL, each sent and printed as 64 "G 10" lines.
void lcd4_pictures(Demo& demo);

}  // namespace kesta
