// A trace as kesta writes it (`kesta --trace FILE`), read back for replaying and decoding:
//
//   # kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us bytes=runs 2026-12-24T09:00:00Z
//   0.000000 TX \[030d]
//   0.012500 RX 007\x0d
//   2.413306 END 0
//
// The header, the stamps and the bytes' escapes are trace_format/'s, the leaf the writer
// shares; the header says which spelling of the bytes the records have. Then one line per send
// (TX) or per group of received bytes (RX): the stamp, never going back, in the unit the
// header names, and the bytes. Each line ends with a line feed.
// The closing line (END and the program's exit status, 0 to 255) says the run is over; it
// is a record too, the last: a line after it is wrong. A trace without it was cut short or is
// still being written.
// Nothing else is accepted: the reader says which line is wrong and why, so that a damaged or
// hand-made trace is not replayed as something it is not.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/timing.h"
#include "sim/trace/trace_inflate.h"
#include "trace_format/header.h"

namespace pl790 {

using TraceHeader = trace_format::Header;

struct TraceRecord {
  // kEnd: the closing line, without bytes.
  enum class Direction { kTx, kRx, kEnd };
  int line = 0;  // in the file, from 1
  Nanos at = 0;  // since the link opened, in whole microseconds (or milliseconds)
  Direction direction = Direction::kTx;
  std::string bytes;
  int status = 0;  // kEnd: the program's exit status
};

struct Trace {
  TraceHeader header;
  std::vector<TraceRecord> records;
};

struct TraceError {
  int line = 0;
  std::string message;
};

// Reads a trace one line at a time, keeping only the line at hand: however long the file, it
// holds no more than kLongestLine. Never throws; any input gives records up to an error.
class TraceReader {
 public:
  // More than kesta writes on one line: its longest send, a picture line of ten items of at
  // most 16 KiB each, takes 640 KiB written out; received bytes share a line up to 4 KiB.
  static constexpr std::size_t kLongestLine = std::size_t{1024} * 1024;

  // Reads the header at once, from the text of `in` or, where it begins as gzip does, from the
  // text it holds compressed.
  explicit TraceReader(std::istream& in);
  TraceReader(const TraceReader&) = delete;
  TraceReader& operator=(const TraceReader&) = delete;

  // Valid unless error() is set by the header.
  const TraceHeader& header() const { return header_; }
  // The next record; nullopt at the end of the file or at an error, which error() then holds.
  std::optional<TraceRecord> next();
  const std::optional<TraceError>& error() const { return error_; }

 private:
  // The next line without its line end; nullopt at the end, or an error.
  std::optional<std::string_view> next_line();

  std::istream* in_;
  // A compressed trace is read through these.
  std::unique_ptr<InflatingBuffer> inflating_;
  std::unique_ptr<std::istream> inflated_;
  std::string line_;
  int number_ = 0;
  TraceHeader header_;
  Nanos last_ = 0;
  bool closed_ = false;  // the closing line was read
  std::optional<TraceError> error_;
};

// Bytes written as the trace writes them.
std::string trace_text(std::string_view bytes);

// "12.345" (or "12.345678" in microseconds): a time since the link opened as the trace writes
// it, cut to the unit.
std::string trace_seconds(Nanos at, bool microseconds = false);

}  // namespace pl790
