// The demonstration's sections, in the order they run.
#pragma once

#include <span>

#include "driver/demo.h"

namespace kesta {

// LCD1 to LCD6 with the end texts of their prompts, then the scroll and wrap test, which has
// no prompt and never returns.
std::span<const Section> demo_sections();

}  // namespace kesta
