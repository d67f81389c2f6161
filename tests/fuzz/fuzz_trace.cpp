// The trace reader on any bytes, and what reads a trace that passed it: replay, decode and the
// waveform.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "sim/trace/trace_decode.h"
#include "sim/trace/trace_file.h"
#include "sim/trace/trace_replay.h"
#include "sim/trace/trace_vcd.h"
#include "testing/sim/whole_trace.h"
#include "trace_format/escape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed =
      pl790::parse_trace(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* trace = std::get_if<pl790::Trace>(&parsed)) {
    // Each byte has one spelling: the bytes read, written again, read back the same.
    const auto spelling =
        trace->header.byte_runs ? trace_format::Spelling::kRuns : trace_format::Spelling::kEach;
    for (const pl790::TraceRecord& r : trace->records) {
      std::string error;
      if (trace_format::unescaped(trace_format::escaped(r.bytes, spelling), error, spelling) !=
          r.bytes) {
        std::abort();
      }
    }
    for (bool cts : {true, false}) {
      pl790::replay_trace(*trace, cts, {0, 1'000'000'000},
                          [](pl790::Nanos, const pl790::Controller&) {});
      pl790::format_decoded(*trace, cts, pl790::decode_trace(*trace, cts));
      if (std::FILE* sink = std::fopen("/dev/null", "w")) {
        pl790::write_trace_vcd(pl790::records_of(*trace), pl790::records_of(*trace), trace->header,
                               cts, sink);
        std::fclose(sink);
      }
    }
  }
  return 0;
}
