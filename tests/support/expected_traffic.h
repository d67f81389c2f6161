// Traffic the tests expect, written out from the step tables rather than taken from the code.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace kesta {

// One row of a section's step table as the traffic log shows it ("line:I 0", "wait:206");
// `without_cts` marks a wait made only when CTS is not used.
struct StepRow {
  const char* traffic;
  bool without_cts = false;
};
inline constexpr bool kWithoutCts = true;

// The rows of `table` that a run with the CTS answer `cts_used` makes, in order.
std::vector<std::string> traffic_of(std::span<const StepRow> table, bool cts_used);

// The ending's sends and waits in order, as the traffic log shows them, for the CTS answer.
std::vector<std::string> ending_script(bool cts_used);

}  // namespace kesta
