// kesta-pxl: pictures for LCD4 made from images or text art, and back.
//
//   kesta-pxl [options] INPUT OUTPUT
//   kesta-pxl --check FILE...
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kesta::pxl {

// `args` without the program's name. Picture files are read through `files`, by the reader
// the demonstration uses; everything else straight from the disk. Returns the exit status:
// 0, 1 when a file cannot be read or written or is not a picture LCD4 takes, 2 for a wrong
// command line.
int pxl_main(const std::vector<std::string>& args, FileSystem& files, std::FILE* out,
             std::FILE* err);

}  // namespace kesta::pxl
