// A trace as a waveform: a Value Change Dump (IEEE 1364) of the serial line, for the logic
// analyser viewers (PulseView, GTKWave) that show where the pauses fall and where CTS held
// the host back. The wires are UART logic levels, idle high, 8N1 at 9600 bit/s, least
// significant bit first:
//   TX   each sent byte as the replay's wire puts it: leaving when sent, one byte time after
//        the byte ahead of it, and with CTS used not while the controller holds CTS low;
//   RX   each received byte ending where the trace stamped its line (its arrival), the bytes
//        of a line back to back;
//   CTS  with CTS used only: high while the model's controller lets the host send.
// Times are in microseconds from a millisecond before the link's opening, so that a byte sent
// as it opened starts on an idle line.
#pragma once

#include <cstdio>

#include "sim/trace/trace_file.h"
#include "sim/trace/trace_replay.h"

namespace pl790 {

// Writes the dump of the trace's `sent` and `received` records (two passes over the same
// trace, each read as far as the dump has come) to `out`, one change at a time: a trace of
// any length takes the same memory. False when `out` could not be written.
bool write_trace_vcd(const RecordSource& sent, const RecordSource& received,
                     const TraceHeader& header, bool cts_used, std::FILE* out);

}  // namespace pl790
