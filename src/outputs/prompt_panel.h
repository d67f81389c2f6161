// The simulated display above kesta --prompt: drawn in the top rows of the terminal while the
// prompt scrolls in the rows under it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "outputs/lcd_view.h"

namespace kesta {

class PromptPanel final : public PanelScreen {
 public:
  // A panel of `rows` lines of `width` columns on the terminal of `out`, or nullptr when the
  // terminal is too small for it and a prompt (or cannot show braille).
  static std::unique_ptr<PromptPanel> create(std::FILE* out, int rows, int width);
  // Gives the whole terminal back to the scrolling text.
  ~PromptPanel() override;
  PromptPanel(const PromptPanel&) = delete;
  PromptPanel& operator=(const PromptPanel&) = delete;

  bool set_panel(const std::vector<std::string>& utf8_lines) override;
  bool panel_shown() const override { return true; }

 private:
  PromptPanel(std::FILE* out, int panel_rows, int terminal_rows);

  std::FILE* out_;
  int panel_rows_;
  int terminal_rows_;
};

}  // namespace kesta
