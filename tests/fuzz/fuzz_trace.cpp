// The trace reader on any bytes, and what reads a trace that passed it: replay, decode and the
// waveform.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <variant>

#include "sim/trace/trace_decode.h"
#include "sim/trace/trace_file.h"
#include "sim/trace/trace_replay.h"
#include "sim/trace/trace_vcd.h"
#include "testing/sim/whole_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed =
      pl790::parse_trace(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* trace = std::get_if<pl790::Trace>(&parsed)) {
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
