// Names for parameterised test cases, so that a failing case says what it was.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kesta {

// For suites over the CTS answer: "WithCts" or "WithoutCts".
inline std::string cts_case_name(const testing::TestParamInfo<bool>& param_info) {
  return param_info.param ? "WithCts" : "WithoutCts";
}

}  // namespace kesta
