// Where people see the software PL790 while kesta --simulate runs: drawn beside the operator
// screen when the terminal has room, and as PNG snapshots on request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "link/controller_link.h"
#include "outputs/lcd_pictures.h"
#include "platform/posix/posix_terminal.h"
#include "platform/runtime.h"
#include "platform/simulated/simulated_line.h"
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

// Without a panel (--panel off, or an unattended run with no terminal) there are only the
// pictures, which SectionPictures asks for at their moments.
class LcdView final : public Service {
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
  // last change). Asks for no wake-up while nothing changes.
  static constexpr pl790::Nanos kHiddenEvery = 1'000'000'000;
  // Eight times the serial line's rate: the terminal is never the busiest part of a run.
  static constexpr std::uint64_t kPanelBytesPerSecond = 8000;
  void service(Instant now) override;
  Instant next_deadline() override;

  // The controller has taken and carried out every byte written to the line.
  bool far_end_idle();
  // The display as it stands now.
  const pl790::Display& display() {
    line_.catch_up();
    return controller_.display();
  }
  // The panel now, and the picture `name` of `shown` (if pictures are kept).
  void snapshot(const std::string& name, const pl790::Display& shown);
  // After the run: the panel as the display stands.
  void finish() { refresh(); }
  // Tells the operator about a PNG that could not be written and, with `advise`, how to see
  // the display when the terminal could not show it.
  void report_at_exit(std::FILE* out, bool advise) const;
  bool png_failed() const { return !failed_.empty(); }

 private:
  // Draws the panel if the display changed; the bytes that cost the terminal.
  std::uint64_t refresh();
  // How long until the next redraw after one that cost `cost` bytes.
  pl790::Nanos redraw_every(std::uint64_t cost) const;

  const pl790::Controller& controller_;
  SimulatedLine& line_;
  PanelScreen* panel_;
  std::optional<LcdPictureNames> pictures_;
  std::vector<std::string> shown_;
  pl790::RedrawPacing pacing_;
  std::vector<std::string> failed_;  // the pictures that could not be written
};

}  // namespace kesta
