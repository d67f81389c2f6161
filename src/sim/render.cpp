#include "sim/render.h"

#include <array>

namespace pl790 {

namespace {

// Braille dot bits by position in the 2 x 4 block.
constexpr unsigned kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

std::string repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

std::vector<std::string> braille_rows(const Display& d) {
  // Ten times a second while the display changes: the four pixel rows of a braille row are
  // read whole, and each row's UTF-8 is written in place.
  std::vector<std::string> rows(kBrailleRows);
  std::array<std::array<bool, kWidth>, 4> px{};
  for (int by = 0; by < kBrailleRows; ++by) {
    for (int dy = 0; dy < 4; ++dy) d.shown_row(by * 4 + dy, px[static_cast<std::size_t>(dy)]);
    std::string& row = rows[static_cast<std::size_t>(by)];
    row.resize(std::size_t{3} * kBrailleColumns);
    char* out = row.data();
    for (std::size_t x = 0; x < std::size_t{kWidth}; x += 2) {
      unsigned bits = 0;
      for (std::size_t dy = 0; dy < 4; ++dy) {
        bits |= kDot[dy][0] * unsigned{px[dy][x]} | kDot[dy][1] * unsigned{px[dy][x + 1]};
      }
      // U+2800 + bits, three bytes of UTF-8.
      const unsigned cp = 0x2800 + bits;
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return rows;
}

std::string status_line(const Controller& c) {
  const Stats s = c.stats();
  return std::string(c.command_mode() ? "command mode" : "text mode") + " | " +
         (c.scrolling() ? "scrolling" : "wrapping") + " | received " + std::to_string(s.received) +
         " | lost " + std::to_string(s.lost) + " | malformed " + std::to_string(s.malformed) +
         " | CTS " + (c.cts() ? "high" : "low");
}

std::vector<std::string> render_braille(const Controller& c) {
  const std::string title = " PL790 (simulated) ";
  std::vector<std::string> lines;
  lines.push_back("┌─" + title + repeat("─", kBrailleColumns - 1 - static_cast<int>(title.size())) +
                  "┐");
  for (const std::string& row : braille_rows(c.display())) lines.push_back("│" + row + "│");
  lines.push_back("└" + repeat("─", kBrailleColumns) + "┘");
  lines.push_back(status_line(c));
  return lines;
}

}  // namespace pl790
