#include "outputs/prompt_panel.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/posix/posix_terminal.h"

namespace kesta {

namespace {
// Rows the prompt keeps under the panel, at the least.
constexpr int kPromptRows = 5;
}  // namespace

std::unique_ptr<PromptPanel> PromptPanel::create(std::FILE* out, int rows, int width) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return nullptr;
  if (size.ws_row < rows + 1 + kPromptRows || size.ws_col < width) return nullptr;
  if (PosixTerminal::braille_problem()) return nullptr;
  return std::unique_ptr<PromptPanel>(new PromptPanel(out, rows, size.ws_row));
}

PromptPanel::PromptPanel(std::FILE* out, int panel_rows, int terminal_rows)
    : out_(out), panel_rows_(panel_rows), terminal_rows_(terminal_rows) {
  // The screen cleared, the rows under the panel (and a blank one) made the scrolling region,
  // the cursor at its top.
  std::fprintf(out_, "\x1b[H\x1b[2J\x1b[%d;%dr\x1b[%d;1H", panel_rows_ + 2, terminal_rows_,
               panel_rows_ + 2);
  std::fflush(out_);
}

PromptPanel::~PromptPanel() {
  std::fprintf(out_, "\x1b[r\x1b[%d;1H", terminal_rows_);
  std::fflush(out_);
}

bool PromptPanel::set_panel(const std::vector<std::string>& utf8_lines) {
  // Drawn around whatever the prompt is doing: its cursor is saved and put back.
  std::string text = "\x1b" "7";
  for (int i = 0; i < panel_rows_; ++i) {
    text += "\x1b[" + std::to_string(i + 1) + ";1H";
    if (i < static_cast<int>(utf8_lines.size())) text += utf8_lines[i];
    text += "\x1b[K";
  }
  text += "\x1b" "8";
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
  return true;
}

}  // namespace kesta
