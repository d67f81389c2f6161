#include "sim/render.h"

#include <array>

namespace pl790 {

namespace {

// Braille dot bits by position in the 2 x 4 block.
constexpr unsigned kDot[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

void append_utf8(std::string& out, unsigned cp) {
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

std::string repeat(const char* s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

std::vector<std::string> braille_rows(const Display& d) {
  // Ten times a second while the display changes: the four pixel rows of a braille row are
  // read whole, and each row's text is built in place.
  std::vector<std::string> rows(kBrailleRows);
  std::array<std::array<bool, kWidth>, 4> pixels{};
  for (int by = 0; by < kBrailleRows; ++by) {
    for (int dy = 0; dy < 4; ++dy) d.shown_row(by * 4 + dy, pixels[static_cast<std::size_t>(dy)]);
    std::string& row = rows[static_cast<std::size_t>(by)];
    row.reserve(std::size_t{3} * kBrailleColumns);
    for (std::size_t bx = 0; bx < std::size_t{kBrailleColumns}; ++bx) {
      unsigned bits = 0;
      for (std::size_t dy = 0; dy < 4; ++dy) {
        for (std::size_t dx = 0; dx < 2; ++dx) {
          if (pixels[dy][bx * 2 + dx]) bits |= kDot[dy][dx];
        }
      }
      append_utf8(row, 0x2800 + bits);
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
