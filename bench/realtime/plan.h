// The run the benchmark makes, made first in the virtual world: the sends it should see and
// the gaps between them that are timed waits and nothing else.
#pragma once

#include <utility>
#include <vector>

#include "realtime/measures.h"

namespace kesta::bench {

struct Plan {
  std::vector<TracedSend> sends;  // times in µs, exact: a wait lasts its length
  std::vector<PlannedGap> gaps;   // pairs of sends exactly their waits apart
  // The first and last send of each stretch between two answers of the operator.
  std::vector<std::pair<std::size_t, std::size_t>> stretches;
};

// The whole demonstration with the software PL790 at the far end, the viewport range
// `range_start` to `range_end`, the scroll and wrap test ended after `scroll_seconds`.
Plan plan_run(bool cts_used, int range_start, int range_end, int scroll_seconds,
              const char* data_dir);

}  // namespace kesta::bench
