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
#include "sim/controller.h"

namespace kesta {

// Watches the bytes the link sends (as a traffic observer) so that a snapshot shows the
// display once the controller has taken everything sent before it. Without a terminal (an
// unattended run with none) there is no panel, only the snapshots.
class LcdView final : public Service, public TrafficObserver {
 public:
  // `terminal` may be null (no terminal): then there is no panel, only the pictures.
  LcdView(const pl790::Controller& controller, PosixTerminal* terminal,
          std::optional<LcdPictureNames> pictures, bool panel = true);

  // Redraws the panel a few times a second when the display changed, and writes a snapshot
  // that is due once the controller has caught up.
  void service(Instant now) override;
  Instant next_deadline() override { return next_refresh_; }

  // TrafficObserver
  void on_send(Instant, Form, std::string_view bytes) override { sent_ += bytes.size(); }
  void on_receive(Instant, std::uint8_t) override {}

  // At every end-of-section prompt and at the end: the panel now, and the picture `name` (if
  // pictures are kept) as soon as every byte sent so far has reached the display.
  void snapshot(const std::string& name);
  // The picture `name` of the display as it stands.
  void snapshot_now(const std::string& name);
  // After the run: writes a snapshot still due, as the display stands.
  void finish();
  // Tells the operator how to see the display when the terminal could not show it, and
  // about a PNG that could not be written.
  void report_at_exit(std::FILE* out) const;
  bool png_failed() const { return !failed_.empty(); }

 private:
  void refresh();
  void write_png(const std::string& name);

  const pl790::Controller& controller_;
  PosixTerminal* terminal_;
  std::optional<LcdPictureNames> pictures_;
  bool panel_;  // --panel off or no terminal: never drawn, nothing said about it
  std::vector<std::string> shown_;
  Instant next_refresh_{0};
  std::uint64_t sent_ = 0;
  struct DuePicture {
    std::string name;
    std::uint64_t after;  // bytes the display must have taken first
  };
  std::vector<DuePicture> due_;
  std::vector<std::string> failed_;  // the pictures that could not be written
};

}  // namespace kesta
