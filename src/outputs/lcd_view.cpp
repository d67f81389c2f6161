#include "outputs/lcd_view.h"

#include <algorithm>

#include "platform/posix/terminal_mapping.h"
#include "sim/png.h"
#include "sim/render.h"

namespace kesta {

LcdView::LcdView(const pl790::Controller& controller, SimulatedLine& line, PanelScreen* panel,
                 std::optional<LcdPictureNames> pictures)
    : controller_(controller), line_(line), panel_(panel), pictures_(std::move(pictures)) {}

void LcdView::service(Instant now) {
  if (now < next_deadline()) return;
  line_.catch_up();
  if (pacing_.due(controller_, now.count())) {
    pacing_.drawn(controller_, now.count(), redraw_every(refresh()));
  }
}

Instant LcdView::next_deadline() {
  const pl790::Nanos next = pacing_.next_look(controller_);
  return next == pl790::RedrawPacing::kIdle ? kNever : Instant(next);
}

pl790::Nanos LcdView::redraw_every(std::uint64_t cost) const {
  if (panel_ == nullptr) return pl790::RedrawPacing::kEvery;
  if (!panel_->panel_shown()) return kHiddenEvery;
  // Never more than a second behind the display, as when hidden.
  return std::min(kHiddenEvery, pl790::RedrawPacing::every_for(cost, kPanelBytesPerSecond));
}

std::uint64_t LcdView::refresh() {
  if (panel_ == nullptr) return 0;
  std::vector<std::string> lines = pl790::render_braille(controller_);
  if (lines == shown_) return 0;
  // Offered even when there is no room now: the terminal shows it after a resize that makes
  // room, and then it must be the display as it stands.
  const std::uint64_t before = panel_->bytes_written();
  panel_->set_panel(lines);
  shown_ = std::move(lines);
  return panel_->bytes_written() - before;
}

bool LcdView::far_end_idle() { return line_.output_drained() && controller_.buffered() == 0; }

void LcdView::snapshot(const std::string& name, const pl790::Display& shown) {
  line_.catch_up();
  refresh();
  const std::optional<std::string> path = pictures_ ? pictures_->path_for(name) : std::nullopt;
  if (path && !write_png_whole(shown, *path)) failed_.push_back(*path);
}

void LcdView::report_at_exit(std::FILE* out, bool advise) const {
  if (advise && panel_ != nullptr && !panel_->panel_shown()) {
    // With pictures kept, the display is not lost: only the reason is worth saying.
    const char* advice = pictures_ ? "" : "; run with --lcd-png DIR to keep its pictures";
    if (const auto problem = PosixTerminal::braille_problem()) {
      std::fprintf(out, "kesta: the simulated PL790 is drawn in braille characters, %s%s\n",
                   problem->c_str(), advice);
    } else {
      int width = 0;
      for (const std::string& line : shown_) width = std::max(width, narrow_width(line));
      std::fprintf(out,
                   "kesta: the terminal had no room to draw the simulated PL790 beside the 80 x "
                   "25 screen (it needs %s)%s\n",
                   panel_room_needed(static_cast<int>(shown_.size()), width).c_str(), advice);
    }
  }
  for (const std::string& path : failed_) {
    std::fprintf(out, "kesta: could not write %s\n", path.c_str());
  }
}

}  // namespace kesta
