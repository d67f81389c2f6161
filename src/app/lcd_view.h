// Where people see the software PL790 while kesta --simulate runs: drawn beside the operator
// screen when the terminal has room, and as PNG snapshots on request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "link/controller_link.h"
#include "platform/posix/posix_terminal.h"
#include "platform/runtime.h"
#include "sim/controller.h"

namespace kesta {

// Watches the bytes the link sends (as a traffic observer) so that a snapshot shows the
// display once the controller has taken everything sent before it.
class LcdView final : public Service, public TrafficObserver {
 public:
  LcdView(const pl790::Controller& controller, PosixTerminal& terminal,
          std::optional<std::string> png_path);

  // Redraws the panel a few times a second when the display changed, and writes a snapshot
  // that is due once the controller has caught up.
  void service(Instant now) override;
  Instant next_deadline() override { return next_refresh_; }

  // TrafficObserver
  void on_send(Instant, Form, std::string_view bytes) override { sent_ += bytes.size(); }
  void on_receive(Instant, std::uint8_t) override {}

  // At every end-of-section prompt and at the end: the panel now, and the PNG (if asked for)
  // as soon as every byte sent so far has reached the display.
  void snapshot();
  // After the run: writes a snapshot still due, as the display stands.
  void finish();
  // Tells the operator how to see the display when the terminal could not show it, and
  // about a PNG that could not be written.
  void report_at_exit(std::FILE* out) const;
  bool png_failed() const { return png_failed_; }

 private:
  void refresh();
  void write_png();

  const pl790::Controller& controller_;
  PosixTerminal& terminal_;
  std::optional<std::string> png_path_;
  std::vector<std::string> shown_;
  Instant next_refresh_{0};
  std::uint64_t sent_ = 0;
  std::optional<std::uint64_t> png_due_after_;  // bytes the display must have taken first
  bool png_failed_ = false;
};

}  // namespace kesta
