// A trace as kesta writes it (`kesta --trace FILE`), read back for replaying and decoding:
//
//   # kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes 2026-12-24T09:00:00Z
//   0.000 TX \x03\x0d
//   0.012 RX 007\x0d
//
// The header: program, version, port (blanks as \x20), speed, character frame, CTS answer,
// date and time in UTC, separated by single blanks. Then one line per send (TX) or per group of
// received bytes (RX): seconds since the link opened with three decimals, never going back,
// and the bytes: printable ASCII as it stands except the backslash (\\), every other byte as
// \xHH in lower-case hex. Each line ends with a line feed. Nothing else is accepted: the reader
// says which line is wrong and why, so that a damaged or hand-made trace is not replayed as
// something it is not.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/timing.h"

namespace pl790 {

struct TraceHeader {
  std::string program;
  std::string version;
  std::string port;
  int speed = 0;
  std::string frame;  // "8N1"
  bool cts_used = false;
  std::string date;  // "2026-12-24T09:00:00Z"
  std::string text;  // the whole line, without its line end
};

struct TraceRecord {
  enum class Direction { kTx, kRx };
  int line = 0;  // in the file, from 1
  Nanos at = 0;  // since the link opened, in whole milliseconds
  Direction direction = Direction::kTx;
  std::string bytes;
};

struct Trace {
  TraceHeader header;
  std::vector<TraceRecord> records;
};

struct TraceError {
  int line = 0;
  std::string message;
};

// The whole text of a trace file. Never throws; any input gives a trace or an error.
std::variant<Trace, TraceError> parse_trace(std::string_view text);

// Bytes written as the trace writes them.
std::string trace_text(std::string_view bytes);

// "12.345": a time since the link opened as the trace writes it.
std::string trace_seconds(Nanos at);

}  // namespace pl790
