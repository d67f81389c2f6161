// Where people see the software PL790 while kesta --simulate runs: drawn beside the operator
// screen when the terminal has room, and as PNG snapshots on request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/lcd_pictures.h"
#include "link/controller_link.h"
#include "platform/posix/posix_terminal.h"
#include "platform/runtime.h"
#include "platform/virtual/simulated_line.h"
#include "sim/controller.h"
#include "sim/redraw_pacing.h"
#include "sim/render.h"

namespace kesta {

// Where the panel is drawn. Abstract so that tests see every redraw; TerminalPanel draws it
// beside the operator screen.
class PanelScreen {
 public:
  virtual ~PanelScreen() = default;
  // Shows the block of UTF-8 lines; false when there is no room for it.
  virtual bool set_panel(const std::vector<std::string>& utf8_lines) = 0;
  virtual bool panel_shown() const = 0;
  // Bytes sent to the terminal for the panel so far; 0 where nothing counts them.
  virtual std::uint64_t bytes_written() const { return 0; }
};

class TerminalPanel final : public PanelScreen {
 public:
  explicit TerminalPanel(PosixTerminal& terminal) : terminal_(terminal) {
    // The frame and the glass look like the LCD; the status line under them does not.
    terminal_.colour_panel_rows(pl790::kBrailleRows + 2);
  }
  bool set_panel(const std::vector<std::string>& lines) override {
    return terminal_.set_panel(lines);
  }
  bool panel_shown() const override { return terminal_.panel_shown(); }
  std::uint64_t bytes_written() const override { return terminal_.panel_bytes_written(); }

 private:
  PosixTerminal& terminal_;
};

// Watches the bytes the link sends (as a traffic observer) so that a snapshot shows the
// display once the controller has taken everything sent before it. Without a panel (--panel
// off, or an unattended run with no terminal) there are only the pictures.
class LcdView final : public Service, public TrafficObserver {
 public:
  // `line` carries the bytes to `controller`; the view brings it up to date before it looks.
  // `panel` may be null: then nothing is drawn and nothing said about it.
  LcdView(const pl790::Controller& controller, SimulatedLine& line, PanelScreen* panel,
          std::optional<LcdPictureNames> pictures);

  // Redraws the panel when the display or its status may have changed, at most ten times a
  // second, and no more often than keeps its drawings' bytes to the terminal within
  // kPanelBytesPerSecond (a scrolling display changes every row: the terminal then gets a
  // whole picture about once a second, not every step), but at least once a second while the
  // display changes; once a second while the terminal has no room to show it (the picture is
  // kept for a resize that makes room, and is the display as it stands within a second of its
  // last change). Writes a picture that is due once the
  // controller has caught up. Asks for no wake-up while nothing changes.
  static constexpr pl790::Nanos kHiddenEvery = 1'000'000'000;
  // Eight times the serial line's rate: the terminal is never the busiest part of a run.
  static constexpr std::uint64_t kPanelBytesPerSecond = 8000;
  void service(Instant now) override;
  Instant next_deadline() override;

  // TrafficObserver
  void on_send(Instant, Form, std::string_view bytes) override { sent_ += bytes.size(); }
  void on_receive(Instant, std::uint8_t) override {}

  // At every end-of-section prompt and at the end: the panel now, and the picture `name` (if
  // pictures are kept) as soon as every byte sent so far has reached the display.
  void snapshot(const std::string& name);
  // The picture `name` of the display as it stands.
  void snapshot_now(const std::string& name);
  // After the run: writes the pictures still due, as the display stands.
  void finish();
  // Tells the operator how to see the display when the terminal could not show it, and
  // about a PNG that could not be written.
  void report_at_exit(std::FILE* out) const;
  bool png_failed() const { return !failed_.empty(); }

 private:
  // Draws the panel if the display changed; the bytes that cost the terminal.
  std::uint64_t refresh();
  // How long until the next redraw after one that cost `cost` bytes.
  pl790::Nanos redraw_every(std::uint64_t cost) const;
  void write_png(const std::string& name);
  bool picture_due() const { return !due_.empty(); }

  const pl790::Controller& controller_;
  SimulatedLine& line_;
  PanelScreen* panel_;
  std::optional<LcdPictureNames> pictures_;
  std::vector<std::string> shown_;
  pl790::RedrawPacing pacing_;
  std::uint64_t sent_ = 0;
  struct DuePicture {
    std::string name;
    std::uint64_t after;  // bytes the display must have taken first
  };
  std::vector<DuePicture> due_;
  Instant picture_look_{0};  // when a due picture is looked at next
  std::vector<std::string> failed_;  // the pictures that could not be written
};

}  // namespace kesta
