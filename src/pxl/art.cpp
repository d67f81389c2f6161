/*
 * Converts between text art and a Bitmap. parse_art() consumes the text line by line and stops at
 * the first fault, reporting its line; format_art() writes a form that parse_art() reads back, as
 * long as the header is a single line.
 */
#include "pxl/art.h"

#include <cstdio>

namespace kesta::pxl {

namespace {

std::string printable(char c) {
  if (c >= 0x20 && c < 0x7f) return std::string("'") + c + "'";
  // The cast stops sign extension: byte E9 prints as 0xE9, not 0xFFFFFFE9.
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
  return hex;
}

}  // namespace

std::variant<Bitmap, ArtError> parse_art(std::string_view text) {
  Bitmap bitmap;
  int rows = 0;
  int line_number = 0;
  bool in_header = true;
  const auto error = [&](const std::string& what) { return ArtError{line_number, what}; };
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline, end + 1 would wrap to 0 and the same line would be taken again.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (in_header && !line.empty() && line.front() == ';') continue;
    // The first line without ';' ends the header for good, even an empty one, so a later ';' line
    // is judged as a row.
    in_header = false;
    // Tested before the width, so a blank line after the last row counts as one row too many.
    if (rows == kHeight) return error("more than " + std::to_string(kHeight) + " rows");
    if (line.size() != static_cast<std::size_t>(kWidth)) {
      return error("row " + std::to_string(rows + 1) + " has " + std::to_string(line.size()) +
                   " characters, expected " + std::to_string(kWidth));
    }
    for (int x = 0; x < kWidth; ++x) {
      if (line[x] == '#') {
        bitmap.set_dark(x, rows, true);
      } else if (line[x] != '.') {
        return error("column " + std::to_string(x + 1) + ": bad character " + printable(line[x]) +
                     ", expected '#' or '.'");
      }
    }
    ++rows;
  }
  if (rows < kHeight) {
    ++line_number;  // the line that should have held the next row
    return error("the art ends after " + std::to_string(rows) + " rows, expected " +
                 std::to_string(kHeight));
  }
  return bitmap;
}

std::string format_art(const Bitmap& bitmap, std::string_view header) {
  std::string out;
  if (!header.empty()) out += "; " + std::string(header) + "\n";
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) out += bitmap.dark(x, y) ? '#' : '.';
    out += '\n';
  }
  return out;
}

}  // namespace kesta::pxl
