// kesta: the PL790 LCD demonstration.
#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) {
  return kesta::kesta_main(std::vector<std::string>(argv + 1, argv + argc));
}
