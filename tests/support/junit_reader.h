// JUnit XML as a CI server reads it: through Debian's junitparser, run by Debian's Python, so
// that the tests judge kesta's files with a reader that is not ours.
#pragma once

#include <string>

namespace kesta {

// One line per suite ("suite NAME TESTS FAILURES SKIPPED TIME") and under it one per case
// ("  NAME TIME KIND:MESSAGE,..."), as junitparser gives them; "" with a test failure when
// it cannot read the file.
std::string junit_as_read(const std::string& path);
// The same for the text of a file.
std::string junit_text_as_read(const std::string& xml);

}  // namespace kesta
