#include "platform/posix/plain_terminal.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>

#include "platform/posix/terminal_mapping.h"

namespace kesta {

bool stdio_is_terminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

std::string screen_text(const ScreenCells& cells, std::string_view heading) {
  std::string text;
  if (!heading.empty()) {
    text = "-- ";
    text += heading;
    text += ' ';
  }
  text.resize(std::max<std::size_t>(text.size(), kScreenColumns), '-');
  text += '\n';
  for (const auto& row : cells) {
    std::string line;
    for (const Cell& c : row) line += shown_char(c.ch);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + '\n';
  }
  return text;
}

void PlainTerminal::show_input_cursor(bool visible) {
  if (visible) write_screen();
}

void PlainTerminal::write_screen() {
  const std::string text = screen_text(cells_, heading_ ? heading_() : std::string());
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

std::optional<Key> PlainTerminal::read_key() {
  // A size change is passed over, so it cannot hide a break behind it.
  while (const int sig = signals_.take()) {
    if (sig == SIGINT) return Key{KeyCode::kBreak};
    if (sig != SIGWINCH) return Key{KeyCode::kTerminate, sig};
  }
  return std::nullopt;
}

}  // namespace kesta
