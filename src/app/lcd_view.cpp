#include "app/lcd_view.h"

#include "sim/png.h"
#include "sim/render.h"

namespace kesta {

namespace {
constexpr Duration kRefresh = std::chrono::milliseconds(100);
}

LcdView::LcdView(const pl790::Controller& controller, PosixTerminal& terminal,
                 std::optional<std::string> png_path)
    : controller_(controller), terminal_(terminal), png_path_(std::move(png_path)) {}

void LcdView::service(Instant now) {
  if (now < next_refresh_) return;
  next_refresh_ = now + kRefresh;
  refresh();
}

void LcdView::refresh() {
  if (no_room_) return;
  std::vector<std::string> lines = pl790::render_braille(controller_);
  if (lines == shown_) return;
  if (!terminal_.set_panel(lines)) {
    no_room_ = true;
    return;
  }
  shown_ = std::move(lines);
}

void LcdView::snapshot() {
  refresh();
  if (png_path_ && !pl790::write_png(controller_.display(), *png_path_)) png_failed_ = true;
}

void LcdView::report_at_exit(std::FILE* out) const {
  if (no_room_) {
    std::fprintf(out,
                 "kesta: the terminal had no room to draw the simulated PL790 beside the 80 x 25 "
                 "screen (it needs %d columns, or %d rows); run with --lcd-png FILE to keep "
                 "its pictures\n",
                 81 + pl790::kBrailleColumns + 2, 25 + pl790::kBrailleRows + 3);
  }
  if (png_failed_) std::fprintf(out, "kesta: could not write %s\n", png_path_->c_str());
}

}  // namespace kesta
