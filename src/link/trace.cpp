#include "link/trace.h"

namespace kesta {

std::string trace_bytes(std::string_view bytes) {
  std::string s;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      s += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      s += ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    }
  }
  return s;
}

void TraceWriter::on_open(Instant at, std::string_view) { origin_ = at; }

void TraceWriter::on_send(Instant at, Form, std::string_view bytes) { write(at, "TX", bytes); }

void TraceWriter::on_receive(Instant at, std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  write(at, "RX", std::string_view(&c, 1));
}

void TraceWriter::write(Instant at, const char* direction, std::string_view bytes) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - origin_).count();
  std::fprintf(file_, "%lld.%03lld %s %s\n", static_cast<long long>(ms / 1000),
               static_cast<long long>(ms % 1000), direction, trace_bytes(bytes).c_str());
  std::fflush(file_);
}

}  // namespace kesta
