// The trace file: every send operation as one line, stamped when it is called, and every
// received byte, stamped when it arrives, in seconds since the link was opened.
//
//   0.000 TX \x03\x0d
//   0.001 TX I 0\x0d
//   2.061 TX \x03\x0d
//
// Printable ASCII stands as it is except the backslash (\\); every other byte is \xHH.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "link/controller_link.h"

namespace kesta {

std::string trace_bytes(std::string_view bytes);

class TraceWriter final : public TrafficObserver {
 public:
  // Writes to `file` (not owned), line by line as the program runs.
  explicit TraceWriter(std::FILE* file) : file_(file) {}

  void on_open(Instant at, std::string_view open_string) override;
  void on_send(Instant at, Form form, std::string_view bytes) override;
  void on_receive(Instant at, std::uint8_t byte) override;

 private:
  void write(Instant at, const char* direction, std::string_view bytes);

  std::FILE* file_;
  Instant origin_{0};
};

}  // namespace kesta
