// kesta as a program: builds the real world from the command line and runs the demonstration.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/step_context.h"

namespace kesta {

// Runs `run` and says how it ended: with the program's own ending, or with status 1 and the
// message of any other exception, so that no failure leaves main with the terminal raw.
ProgramEnd run_to_end(const std::function<void()>& run);

// Returns the exit status: 0 at the normal end, 2 for a usage error, non-zero otherwise.
int kesta_main(const std::vector<std::string>& args);

}  // namespace kesta
