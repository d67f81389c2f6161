// For tests: a trace file's whole text read at once, and its decoding kept whole, where the
// programs read and decode a trace a record at a time.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/trace/trace_decode.h"
#include "sim/trace/trace_file.h"
#include "sim/trace/trace_replay.h"

namespace pl790 {

// The whole text of a trace file. Never throws; any input gives a trace or an error.
inline std::variant<Trace, TraceError> parse_trace(std::string_view text) {
  std::istringstream in{std::string(text)};
  TraceReader reader(in);
  Trace trace;
  if (reader.error()) return *reader.error();
  trace.header = reader.header();
  while (auto record = reader.next()) trace.records.push_back(std::move(*record));
  if (reader.error()) return *reader.error();
  return trace;
}

struct Decoded {
  std::vector<DecodedEntry> entries;
  Stats stats;  // the replayed controller's counts
};

// A whole trace in memory, every entry kept.
inline Decoded decode_trace(const Trace& trace, bool cts_used) {
  Decoded decoded;
  decoded.stats =
      decode_records(records_of(trace), records_of(trace), trace.header.microseconds, cts_used,
                     [&](const DecodedEntry& e) { decoded.entries.push_back(e); });
  return decoded;
}

// The listing of a whole trace, as pl790-sim decode prints it.
inline std::string format_decoded(const Trace& trace, bool cts_used, const Decoded& decoded) {
  std::string out = decoded_heading(trace.header, cts_used);
  for (const DecodedEntry& e : decoded.entries) out += decoded_line(e, trace.header.microseconds);
  return out + decoded_counts(decoded.stats);
}

}  // namespace pl790
