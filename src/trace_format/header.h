// The trace's first line: '#', then program, version, port (its blanks as \x20), speed,
// character frame, the CTS answer, the unit of the stamps, the form of the records' bytes and
// the date and time (UTC) of the opening, each after one blank:
//
//   # kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us bytes=runs 2026-12-24T09:00:00Z
//
// A trace of an older kesta has no bytes= field (each unprintable byte is \xHH) and, older
// still, no time= field either: its stamps are in milliseconds.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace trace_format {

struct Header {
  std::string program;
  std::string version;
  std::string port;
  int speed = 0;
  std::string frame;  // "8N1"
  bool cts_used = false;
  bool microseconds = false;  // time=us; else the stamps are in milliseconds
  bool byte_runs = false;     // bytes=runs (only with time=us); else each byte is escaped alone
  std::string date;           // "2026-12-24T09:00:00Z"
  std::string text;           // the whole line, without its line end; unused by header_line
};

// The header's line, without its line end.
std::string header_line(const Header& header);

// "2026-12-24T09:00:00Z"
std::string utc_date(std::chrono::system_clock::time_point t);

// The header `line` stands for; nullopt with `error` saying why unless it is of that form.
std::optional<Header> parse_header(std::string_view line, std::string& error);

}  // namespace trace_format
