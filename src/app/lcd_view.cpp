#include "app/lcd_view.h"

#include "platform/posix/terminal_mapping.h"
#include "sim/png.h"
#include "sim/render.h"

namespace kesta {

namespace {
constexpr Duration kRefresh = std::chrono::milliseconds(100);
}

LcdView::LcdView(const pl790::Controller& controller, PosixTerminal* terminal,
                 std::optional<LcdPictureNames> pictures, bool panel)
    : controller_(controller),
      terminal_(terminal),
      pictures_(std::move(pictures)),
      panel_(panel && terminal != nullptr) {
  // The frame and the glass look like the LCD; the status line under them does not.
  if (panel_) terminal_->colour_panel_rows(pl790::kBrailleRows + 2);
}

void LcdView::service(Instant now) {
  if (now < next_refresh_) return;
  next_refresh_ = now + kRefresh;
  refresh();
  while (!due_.empty() && controller_.stats().received >= due_.front().after &&
         controller_.buffered() == 0) {
    write_png(due_.front().name);
    due_.erase(due_.begin());
  }
}

void LcdView::refresh() {
  if (!panel_) return;
  std::vector<std::string> lines = pl790::render_braille(controller_);
  if (lines == shown_) return;
  // Offered even when there is no room now: the terminal shows it after a resize that makes
  // room, and then it must be the display as it stands.
  terminal_->set_panel(lines);
  shown_ = std::move(lines);
}

void LcdView::snapshot(const std::string& name) {
  refresh();
  if (pictures_) due_.push_back({name, sent_});
}

void LcdView::snapshot_now(const std::string& name) {
  if (pictures_) write_png(name);
}

void LcdView::finish() {
  refresh();
  for (const DuePicture& picture : due_) write_png(picture.name);
  due_.clear();
}

void LcdView::write_png(const std::string& name) {
  const std::string path = pictures_->path_for(name);
  if (!write_png_whole(controller_.display(), path)) failed_.push_back(path);
}

void LcdView::report_at_exit(std::FILE* out) const {
  if (panel_ && !terminal_->panel_shown()) {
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
