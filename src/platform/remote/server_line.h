// The last line of text a serial device server sent, kept for the error that says it closed
// the connection: a server that turns a host away says why (ser2net: "Port's device already
// in use").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kesta {

// Takes every byte the server sends. A line ends at CR or LF; an empty line keeps the one
// before. Each line is kept to its first kLongest bytes, so that a flood without line ends
// costs nothing.
class ServerLine {
 public:
  // A message, not a flood.
  static constexpr std::size_t kLongest = 120;

  void hear(std::uint8_t byte);
  void clear();
  // The line being sent, or else the last one ended, written as the trace writes bytes
  // (printable ASCII as it stands, the rest and the backslash as \xNN): nothing from outside
  // reaches the terminal raw. Empty when the server has sent no text.
  std::string shown() const;

 private:
  std::string current_, last_;  // each at most kLongest
};

}  // namespace kesta
