// kesta as a program: builds the real world from the command line and runs the demonstration.
#pragma once

#include <string>
#include <vector>

namespace kesta {

// Returns the exit status: 0 at the normal end, 2 for a usage error, non-zero otherwise.
int kesta_main(const std::vector<std::string>& args);

}  // namespace kesta
