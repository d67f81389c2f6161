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
#include "platform/virtual/simulated_line.h"
#include "sim/controller.h"
#include "sim/redraw_pacing.h"

namespace kesta {

// Where the panel is drawn. Abstract so that tests see every redraw; TerminalPanel draws it
// beside the operator screen.
class PanelScreen {
 public:
  virtual ~PanelScreen() = default;
  // Shows the block of UTF-8 lines; false when there is no room for it.
  virtual bool set_panel(const std::vector<std::string>& utf8_lines) = 0;
  virtual bool panel_shown() const = 0;
};

class TerminalPanel final : public PanelScreen {
 public:
  explicit TerminalPanel(PosixTerminal& terminal) : terminal_(terminal) {}
  bool set_panel(const std::vector<std::string>& lines) override {
    return terminal_.set_panel(lines);
  }
  bool panel_shown() const override { return terminal_.panel_shown(); }

 private:
  PosixTerminal& terminal_;
};

// Watches the bytes the link sends (as a traffic observer) so that a snapshot shows the
// display once the controller has taken everything sent before it.
class LcdView final : public Service, public TrafficObserver {
 public:
  // `line` carries the bytes to `controller`; the view brings it up to date before it looks.
  LcdView(const pl790::Controller& controller, SimulatedLine& line, PanelScreen& panel,
          std::optional<std::string> png_path);

  // Redraws the panel when the display or its status may have changed, at most ten times a
  // second, and writes a snapshot that is due once the controller has caught up. Asks for
  // no wake-up while nothing changes.
  void service(Instant now) override;
  Instant next_deadline() override;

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

 private:
  void refresh();
  void write_png();

  const pl790::Controller& controller_;
  SimulatedLine& line_;
  PanelScreen& panel_;
  std::optional<std::string> png_path_;
  std::vector<std::string> shown_;
  pl790::RedrawPacing pacing_;
  std::uint64_t sent_ = 0;
  std::optional<std::uint64_t> png_due_after_;  // bytes the display must have taken first
  bool png_failed_ = false;
};

}  // namespace kesta
