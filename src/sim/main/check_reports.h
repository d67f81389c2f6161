// pl790-sim check's reports (--report, --junit): the trace judged, written as kesta writes the
// reports of its runs, as one run that is no demonstration.
#pragma once

#include <optional>
#include <string>

#include "sim/trace/trace_commands.h"

namespace pl790sim {

// Writes the reports `summary` asks for, each whole; the reason when one cannot be.
std::optional<std::string> write_check_reports(const pl790::CheckSummary& summary);

}  // namespace pl790sim
