// The terminal of an unattended run that has none: standard input or output is not a tty.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/posix/signals.h"
#include "platform/terminal.h"

namespace kesta {

// Whether standard input and output are both a terminal.
bool stdio_is_terminal();

// The screen as plain text: a rule that names the screen's part of the program when it has
// a name ("-- LCD3 ------..."), then the 25 rows without their trailing blanks.
std::string screen_text(const ScreenCells& cells, std::string_view heading = {});

// Keeps the screen as last drawn and writes it as plain text to `out` whenever the program
// asks for an input line (the prompts), and at the end (write_screen). Nobody types here: the
// only keys are Ctrl+C's SIGINT, as the break, and SIGTERM and SIGHUP, which end the program.
// Not interactive, so the fatal ending does not wait for a key.
class PlainTerminal final : public Terminal {
 public:
  explicit PlainTerminal(std::FILE* out) : out_(out) {}

  void draw(const ScreenCells& cells, int, int) override { cells_ = cells; }
  void show_input_cursor(bool visible) override;
  std::optional<Key> read_key() override;
  int input_fd() const override { return signals_.wake_fd(); }
  TerminalSize size() const override { return {kScreenRows, kScreenColumns}; }
  bool interactive() const override { return false; }

  void write_screen();
  // Where each screen written is named from, asked as it is written; none: a bare rule.
  void name_screens(std::function<std::string()> heading) { heading_ = std::move(heading); }

 private:
  std::function<std::string()> heading_;
  SignalWatch signals_;
  std::FILE* out_;
  ScreenCells cells_{};
};

}  // namespace kesta
