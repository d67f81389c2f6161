// What a serial device server that closes said last, as the network port keeps it for its
// error: any bytes, raw (tcp://) or through the RFC 2217 client (rfc2217://). The input's first
// byte chooses which, and where the rest is split into reads. What is shown must be bounded,
// printable, and read back as the last line of text that the port received.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <span>
#include <string>

#include "platform/remote/com_port_client.h"
#include "platform/remote/server_line.h"

namespace {

// The line the port should show: the one being sent, or else the last one a CR or LF ended,
// each cut to its first bytes.
std::string last_line(const std::string& arrived) {
  std::string current, last;
  for (char c : arrived) {
    if (c == '\r' || c == '\n') {
      if (!current.empty()) last = current;
      current.clear();
    } else {
      current += c;
    }
  }
  return (current.empty() ? last : current).substr(0, kesta::ServerLine::kLongest);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  std::abort();
}

// The bytes behind what is shown; every backslash begins a \xNN.
std::string read_back(const std::string& shown) {
  std::string bytes;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c >= 0x7f) std::abort();  // raw bytes on the operator's terminal
    if (c != '\\') {
      bytes += shown[i];
      continue;
    }
    if (i + 3 >= shown.size() || shown[i + 1] != 'x') std::abort();
    bytes += static_cast<char>(hex_digit(shown[i + 2]) * 16 + hex_digit(shown[i + 3]));
    i += 3;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool rfc2217 = (data[0] & 0x80) != 0;
  const std::size_t step = 1 + data[0] % 64;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  kesta::ServerLine line;
  kesta::ComPortClient client;
  std::deque<kesta::ReceivedByte> received;
  std::string arrived;
  while (!rest.empty()) {
    const auto read = rest.first(rest.size() < step ? rest.size() : step);
    rest = rest.subspan(read.size());
    if (rfc2217) {
      client.receive(read, received);
      client.take_output();
    } else {
      for (std::uint8_t b : read) received.push_back(kesta::ReceivedByte{b, false});
    }
    for (const kesta::ReceivedByte& b : received) {
      line.hear(b.byte);
      arrived += static_cast<char>(b.byte);
    }
    received.clear();
  }
  const std::string shown = line.shown();
  if (shown.size() > 4 * kesta::ServerLine::kLongest) std::abort();
  if (read_back(shown) != last_line(arrived)) std::abort();
  return 0;
}
