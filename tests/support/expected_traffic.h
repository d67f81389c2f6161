// Traffic the tests expect, written out from the step tables rather than taken from the code.
#pragma once

#include <string>
#include <vector>

namespace kesta {

// The ending's sends and waits in order, as the traffic log shows them, for the CTS answer.
std::vector<std::string> ending_script(bool cts_used);

}  // namespace kesta
