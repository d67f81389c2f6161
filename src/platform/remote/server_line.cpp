#include "platform/remote/server_line.h"

#include <cstdio>
#include <utility>

namespace kesta {

void ServerLine::hear(std::uint8_t byte) {
  if (byte == '\r' || byte == '\n') {
    if (!current_.empty()) last_ = std::exchange(current_, {});
    return;
  }
  if (current_.size() < kLongest) current_ += static_cast<char>(byte);
}

void ServerLine::clear() {
  current_.clear();
  last_.clear();
}

std::string ServerLine::shown() const {
  const std::string& line = current_.empty() ? last_ : current_;
  std::string shown;
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      shown += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace kesta
