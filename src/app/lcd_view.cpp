#include "app/lcd_view.h"

#include "platform/posix/terminal_mapping.h"
#include "sim/png.h"
#include "sim/render.h"

namespace kesta {

LcdView::LcdView(const pl790::Controller& controller, SimulatedLine& line, PanelScreen& panel,
                 std::optional<std::string> png_path)
    : controller_(controller), line_(line), panel_(panel), png_path_(std::move(png_path)) {}

void LcdView::service(Instant now) {
  if (now < next_deadline()) return;
  line_.catch_up();
  if (pacing_.due(controller_, now.count(), png_due_after_.has_value())) {
    refresh();
    pacing_.drawn(controller_, now.count());
  }
  if (png_due_after_ && controller_.stats().received >= *png_due_after_ &&
      controller_.buffered() == 0) {
    write_png();
  }
}

Instant LcdView::next_deadline() {
  const pl790::Nanos next = pacing_.next_look(controller_, png_due_after_.has_value());
  return next == pl790::RedrawPacing::kIdle ? kNever : Instant(next);
}

void LcdView::refresh() {
  std::vector<std::string> lines = pl790::render_braille(controller_);
  if (lines == shown_) return;
  // Offered even when there is no room now: the terminal shows it after a resize that makes
  // room, and then it must be the display as it stands.
  panel_.set_panel(lines);
  shown_ = std::move(lines);
}

void LcdView::snapshot() {
  line_.catch_up();
  refresh();
  if (png_path_) png_due_after_ = sent_;
}

void LcdView::finish() {
  refresh();
  if (png_due_after_) write_png();
}

void LcdView::write_png() {
  png_due_after_.reset();
  if (!pl790::write_png(controller_.display(), *png_path_)) png_failed_ = true;
}

void LcdView::report_at_exit(std::FILE* out) const {
  if (!panel_.panel_shown()) {
    if (!PosixTerminal::draws_unicode()) {
      std::fprintf(out,
                   "kesta: the simulated PL790 is drawn in braille characters, which need a "
                   "UTF-8 locale; run with --lcd-png FILE to keep its pictures\n");
    } else {
      int width = 0;
      for (const std::string& line : shown_) width = std::max(width, narrow_width(line));
      std::fprintf(out,
                   "kesta: the terminal had no room to draw the simulated PL790 beside the 80 x "
                   "25 screen (it needs %s); run with --lcd-png FILE to keep its pictures\n",
                   panel_room_needed(static_cast<int>(shown_.size()), width).c_str());
    }
  }
  if (png_failed_) std::fprintf(out, "kesta: could not write %s\n", png_path_->c_str());
}

}  // namespace kesta
