// kesta-pxl: the command line; the tool itself is in pxl_tool.cpp.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "pxl/pxl_tool.h"

int main(int argc, char** argv) try {
  kesta::PosixFileSystem files;
  return kesta::pxl::pxl_main(std::vector<std::string>(argv + 1, argv + argc), files, stdout,
                              stderr);
} catch (const std::bad_alloc&) {
  std::fputs("kesta-pxl: out of memory\n", stderr);
  return 1;
}
