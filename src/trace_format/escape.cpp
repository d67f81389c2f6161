#include "trace_format/escape.h"

#include <cstdio>

namespace trace_format {

namespace {

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Whether `c` stands as it is (the backslash doubled) in `spelling`.
bool stands(unsigned char c, Spelling spelling) {
  return printable(c) && !(spelling == Spelling::kField && c == ' ');
}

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

std::string column(std::size_t i) { return " (column " + std::to_string(i + 1) + ")"; }

// The byte of the two hex digits at `at` in `field`, or -1.
int hex_byte(std::string_view field, std::size_t at) {
  const int hi = at < field.size() ? lower_hex(field[at]) : -1;
  const int lo = at + 1 < field.size() ? lower_hex(field[at + 1]) : -1;
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// Reads the run \[...] that begins at field[i] into `bytes`; returns the index of its ']', or
// npos with `error` set.
std::size_t read_run(std::string_view field, std::size_t i, std::string& bytes,
                     std::string& error) {
  std::size_t at = i + 2;
  std::size_t count = 0;
  for (; at < field.size() && field[at] != ']'; at += 2, ++count) {
    const int b = hex_byte(field, at);
    if (b < 0) {
      error = "\\[ takes pairs of lower-case hex digits up to ]" + column(i);
      return std::string_view::npos;
    }
    if (stands(static_cast<unsigned char>(b), Spelling::kRuns)) {
      error = "\\[ holds '" + std::string(1, static_cast<char>(b)) +
              "', which the trace writes as it is" + column(i);
      return std::string_view::npos;
    }
    bytes += static_cast<char>(b);
  }
  if (at >= field.size()) {
    error = "\\[ without its ]" + column(i);
    return std::string_view::npos;
  }
  if (count < 2) {
    error = "\\[ holds fewer than two bytes; a lone byte is written \\xHH" + column(i);
    return std::string_view::npos;
  }
  return at;
}

// Reads the escape of unprintable bytes (\\xHH, or in runs \\[...]) that begins at field[i]
// into `bytes`; returns the index of its last char, or npos with `error` set.
std::size_t read_escape(std::string_view field, std::size_t i, Spelling spelling,
                        std::string& bytes, std::string& error) {
  const char kind = i + 1 < field.size() ? field[i + 1] : '\0';
  if (spelling == Spelling::kRuns && kind == '[') return read_run(field, i, bytes, error);
  if (kind != 'x') {
    error = spelling == Spelling::kRuns
                ? "a backslash that begins neither \\\\, \\xHH nor \\[" + column(i)
                : "a backslash that begins neither \\\\ nor \\xHH" + column(i);
    return std::string_view::npos;
  }
  const int b = hex_byte(field, i + 2);
  if (b < 0) {
    error = "\\x needs two lower-case hex digits" + column(i);
    return std::string_view::npos;
  }
  if (b == '\\') {
    error = "\\x5c is the backslash, which the trace writes as \\\\";
    return std::string_view::npos;
  }
  if (stands(static_cast<unsigned char>(b), spelling)) {
    error = "\\x" + std::string(field.substr(i + 2, 2)) + " is '" +
            std::string(1, static_cast<char>(b)) + "', which the trace writes as it is";
    return std::string_view::npos;
  }
  bytes += static_cast<char>(b);
  return i + 3;
}

}  // namespace

char* put_bytes(char* out, std::string_view bytes, Spelling spelling) {
  // A busy link has a byte on every line: no formatting calls.
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      *out++ = '\\';
      *out++ = '\\';
      continue;
    }
    if (stands(c, spelling)) {
      *out++ = bytes[i];
      continue;
    }
    std::size_t end = i + 1;
    while (end < bytes.size() && !stands(static_cast<unsigned char>(bytes[end]), spelling)) ++end;
    const bool run = spelling == Spelling::kRuns && end - i >= 2;
    if (!run) end = i + 1;
    *out++ = '\\';
    *out++ = run ? '[' : 'x';
    for (; i < end; ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      *out++ = kHex[b >> 4];
      *out++ = kHex[b & 0x0F];
    }
    --i;
    if (run) *out++ = ']';
  }
  return out;
}

std::string escaped(std::string_view bytes, Spelling spelling) {
  std::string s(kMostPerByte * bytes.size(), '\0');
  s.resize(static_cast<std::size_t>(put_bytes(s.data(), bytes, spelling) - s.data()));
  return s;
}

std::optional<std::string> unescaped(std::string_view field, std::string& error,
                                     Spelling spelling) {
  std::string bytes;
  // Where the last escape of unprintable bytes ended: in runs, another may not follow at once.
  std::size_t escape_end = std::string_view::npos;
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
    if (i == escape_end && i + 1 < field.size() && (field[i + 1] == 'x' || field[i + 1] == '[')) {
      error = "unprintable bytes in a row are written as one \\[...]" + column(i);
      return std::nullopt;
    }
    i = read_escape(field, i, spelling, bytes, error);
    if (i == std::string_view::npos) return std::nullopt;
    if (spelling == Spelling::kRuns) escape_end = i + 1;
  }
  return bytes;
}

}  // namespace trace_format
