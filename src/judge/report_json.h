// --report's JSON document, written with nlohmann-json: see REPORTS in kesta(1) for its fields.
#pragma once

#include <string>

#include "judge/run_report.h"

namespace kesta {

// The whole document, indented, with a line end. Text that is not UTF-8 (a port's or a file's
// name) has each bad byte replaced by U+FFFD, so the document always parses.
std::string report_json(const Report& report);

// "2026-12-24T09:00:00Z".
std::string utc_iso8601(std::chrono::system_clock::time_point t);

}  // namespace kesta
