// Where people see the software PL790 while kesta --simulate runs: drawn beside the operator
// screen when the terminal has room, and as PNG snapshots on request.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix_terminal.h"
#include "platform/runtime.h"
#include "sim/controller.h"

namespace kesta {

class LcdView final : public Service {
 public:
  LcdView(const pl790::Controller& controller, PosixTerminal& terminal,
          std::optional<std::string> png_path);

  // Redraws the panel a few times a second when the display changed.
  void service(Instant now) override;
  Instant next_deadline() override { return next_refresh_; }

  // At every end-of-section prompt and at the end: the panel now, and the PNG if asked for.
  void snapshot();
  // Tells the operator how to see the display when the terminal had no room for it, and
  // about a PNG that could not be written.
  void report_at_exit(std::FILE* out) const;

 private:
  void refresh();

  const pl790::Controller& controller_;
  PosixTerminal& terminal_;
  std::optional<std::string> png_path_;
  std::vector<std::string> shown_;
  Instant next_refresh_{0};
  bool no_room_ = false;
  bool png_failed_ = false;
};

}  // namespace kesta
