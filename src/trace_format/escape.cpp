#include "trace_format/escape.h"

#include <cstdio>

namespace trace_format {

namespace {

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

int lower_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string hex_pair(unsigned char c) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02x", c);
  return buf;
}

}  // namespace

char* put_bytes(char* out, std::string_view bytes) {
  // A busy link has a byte on every line: no formatting calls.
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      *out++ = '\\';
      *out++ = '\\';
    } else if (printable(c)) {
      *out++ = ch;
    } else {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0x0F];
    }
  }
  return out;
}

std::string escaped(std::string_view bytes, bool blank_escaped) {
  std::string s(kMostPerByte * bytes.size(), '\0');
  s.resize(static_cast<std::size_t>(put_bytes(s.data(), bytes) - s.data()));
  if (!blank_escaped) return s;
  std::string fields;
  for (char c : s) fields += c == ' ' ? std::string("\\x20") : std::string(1, c);
  return fields;
}

std::optional<std::string> unescaped(std::string_view field, std::string& error,
                                     bool blank_escaped) {
  std::string bytes;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (!printable(c)) {
      error =
          "byte 0x" + hex_pair(c) + " stands as it is; the trace writes it as \\x" + hex_pair(c);
      return std::nullopt;
    }
    if (c != '\\') {
      bytes += static_cast<char>(c);
      continue;
    }
    if (i + 1 < field.size() && field[i + 1] == '\\') {
      bytes += '\\';
      ++i;
      continue;
    }
    if (i + 1 >= field.size() || field[i + 1] != 'x') {
      error =
          "a backslash that begins neither \\\\ nor \\xHH (column " + std::to_string(i + 1) + ")";
      return std::nullopt;
    }
    const int hi = i + 2 < field.size() ? lower_hex(field[i + 2]) : -1;
    const int lo = i + 3 < field.size() ? lower_hex(field[i + 3]) : -1;
    if (hi < 0 || lo < 0) {
      error = "\\x needs two lower-case hex digits (column " + std::to_string(i + 1) + ")";
      return std::nullopt;
    }
    const auto b = static_cast<unsigned char>(hi * 16 + lo);
    if (b == '\\') {
      error = "\\x5c is the backslash, which the trace writes as \\\\";
      return std::nullopt;
    }
    if (printable(b) && !(blank_escaped && b == ' ')) {
      error = "\\x" + std::string(field.substr(i + 2, 2)) + " is '" +
              std::string(1, static_cast<char>(b)) + "', which the trace writes as it is";
      return std::nullopt;
    }
    bytes += static_cast<char>(b);
    i += 3;
  }
  return bytes;
}

}  // namespace trace_format
