// kesta: the PL790 LCD demonstration.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) try {
  return kesta::kesta_main(std::vector<std::string>(argv + 1, argv + argc));
} catch (const std::bad_alloc&) {
  // Whatever was open has closed, and the terminal is restored, as the stack unwound.
  std::fputs("kesta: out of memory\n", stderr);
  return 1;
}
