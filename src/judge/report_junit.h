// --junit's file: JUnit XML as CI servers read it. A test suite per run; in it a test case per
// section of the demonstration (LCD1 ... LCD6, the scroll and wrap test, the ending) with its
// time, or one for the replies of a run that is no demonstration (a script, a trace judged);
// a failure element in the case where a difference or the fatal error came, and the cases a
// run never reached skipped.
#pragma once

#include <string>
#include <string_view>

#include "judge/run_report.h"

namespace kesta {

std::string report_junit(const Report& report);

// Text fit for XML, in an attribute or an element: the markup characters escaped, and bytes
// XML cannot hold (control bytes, what is not UTF-8) written \xHH.
std::string xml_text(std::string_view text);

}  // namespace kesta
