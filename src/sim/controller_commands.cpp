// The command lines, one branch per form; each returns its execution time, or -1 to refuse
// the line (wrong parameters, unknown form).
#include <cstdio>

#include "sim/controller.h"
#include "sim/font.h"

namespace pl790 {

namespace {

constexpr Nanos kRefused = -1;

// An upper limit is enough because the parser accepts no sign, so parameters are never negative.
// Starting at `from` skips a leading count or cell number, which has its own limit.
bool all_at_most(const std::vector<int>& v, std::size_t from, int limit) {
  for (std::size_t i = from; i < v.size(); ++i) {
    if (v[i] > limit) return false;
  }
  return true;
}

bool read_only(int n) {
  return n == reg::kCursorRow || n == reg::kCursorColumn ||
         (n >= reg::kWindowLeft && n <= reg::kMalformedLines) || n == reg::kModel ||
         n == reg::kRevision;
}

}  // namespace

// Each branch checks its parameters before it changes anything, so a refused line leaves the
// modes, cursor, window and picture as they were.
Nanos Controller::execute(const Command& c, Nanos at) {
  const auto& p = c.params;
  const std::size_t n = p.size();
  switch (c.letter) {
    case 'I':
      return n == 1 ? execute_init(c) : kRefused;
    case 'W':
      return execute_window(c);
    case 'B':
      return execute_box(c);
    case 'H':
      return execute_bars(c);
    case 'F':
      return execute_font_cell(c);
    case 'L':
      if (n != 0) return kRefused;
      set_mode(c.slash ? mode_ & ~mode::kLarge : mode_ | mode::kLarge);
      return cost::kSetting;
    case 'C':
      if (c.slash || n != 2 || p[0] >= kRows || p[1] >= kColumns) return kRefused;
      text_.move_cursor(p[0], p[1]);
      return cost::kSetting;
    case 'M':
      if (c.slash || n != 2 || p[0] >= kRegisters || p[1] > 0xFF) return kRefused;
      return write_register(p[0], p[1]) ? cost::kSetting : kRefused;
    case '?':
      return execute_read(c, at);
    case 'V':
      if (n != 1 || p[0] > 0xFF) return kRefused;
      // The slash form needs a number in range as well, but then ignores it: "/V 3" selects
      // viewport 0.
      viewport_ = c.slash ? 0 : p[0];
      // The window is worked out from the line length now in the register; a later change of
      // length does not pass through here.
      text_.set_window(viewport_window(viewport_, regs_[reg::kLineLength]));
      return cost::kSetting;
    case 'G':
      return c.slash ? kRefused : execute_graphics(c);
    default:
      return kRefused;
  }
}

Nanos Controller::execute_window(const Command& c) {
  const auto& p = c.params;
  // The slash is required here. Corners must be in order, though equal ones are allowed and give a
  // window of one column or row.
  if (!c.slash || p.size() != 4 || p[0] > p[2] || p[1] > p[3] || p[2] >= kColumns ||
      p[3] >= kRows) {
    return kRefused;
  }
  text_.set_window(Window{p[0], p[1], p[2], p[3]});
  return cost::kSetting;
}

Nanos Controller::execute_box(const Command& c) {
  const auto& p = c.params;
  if (p.size() != 4 || p[0] >= kWidth || p[2] >= kWidth || p[1] >= kHeight || p[3] >= kHeight) {
    return kRefused;
  }
  // The frame is kept for the bar graph command, which has no coordinates of its own. A refused
  // box returns earlier and leaves the previous frame in force.
  frame_ = plot_rect(p[0], p[1], p[2], p[3]);
  if (c.slash) {
    fill_box(display_, frame_);
    return cost::kFilledBox;
  }
  draw_box(display_, frame_);
  return cost::kBox;
}

Nanos Controller::execute_bars(const Command& c) {
  const auto& p = c.params;
  const std::size_t n = p.size();
  // The count must match the bars that follow: "H 3,10,20,30" has four parameters and passes,
  // while "H 3,10,20" is refused. A count of zero fails too, since at least one bar is needed.
  if (c.slash || n < 2 || static_cast<std::size_t>(p[0]) != n - 1 || !all_at_most(p, 1, 63)) {
    return kRefused;
  }
  draw_bars(display_, frame_, std::span<const int>(p).subspan(1));
  return cost::kBarGraph;
}

Nanos Controller::execute_font_cell(const Command& c) {
  const auto& p = c.params;
  // Nine parameters are the cell number, 0 to 15, and eight rows of six bits each.
  if (c.slash || p.size() != 9 || p[0] > 15 || !all_at_most(p, 1, 0x3F)) return kRefused;
  Glyph g{};
  for (int row = 0; row < 8; ++row) g[row] = static_cast<std::uint8_t>(p[row + 1]);
  text_.load_large_cell(p[0], g);
  return cost::kFontCell;
}

// The reply is queued to leave once the controller has had the time to read the register.
Nanos Controller::execute_read(const Command& c, Nanos at) {
  const auto& p = c.params;
  if (c.slash || p.size() != 1 || p[0] >= kRegisters) return kRefused;
  char reply[8];
  std::snprintf(reply, sizeof reply, "0%02X\r", reg(p[0]));
  if (auto faulted = faults_.on_reply(p[0], reply, at + cost::kReply)) {
    replies_.push_back({std::move(faulted->bytes), faulted->ready, p[0]});
  }
  return cost::kReply;
}

Nanos Controller::execute_init(const Command& c) {
  // Switches one mode bit and leaves the others; going through set_mode updates the display at
  // once.
  const auto flag = [&](std::uint8_t bit, bool on) {
    set_mode(on ? mode_ | bit : mode_ & ~bit);
    return cost::kSetting;
  };
  switch (c.params[0]) {
    case 0:
      if (c.slash) return kRefused;
      reset();
      return cost::kReset;
    case 1:
      if (c.slash) return kRefused;
      display_.clear(Plane::kGraphics);
      text_.clear();
      return cost::kClearAll;
    case 2:
      // The sense is reversed here: this bit means blanked, so the slash sets it, while for text
      // and graphics the slash clears a shown bit.
      return flag(mode::kBlanked, c.slash);
    case 3:
      return flag(mode::kTextShown, !c.slash);
    case 4:
      if (c.slash) return kRefused;
      display_.clear(Plane::kGraphics);
      return cost::kClearPlane;
    case 5:
      if (c.slash) return kRefused;
      text_.clear();
      return cost::kClearPlane;
    case 6:
      return flag(mode::kGraphicsShown, !c.slash);
    default:
      return kRefused;
  }
}

Nanos Controller::execute_graphics(const Command& c) {
  const auto& p = c.params;
  if (p.empty()) return kRefused;
  // Zero is no valid byte count, which leaves it free to mark the form that sets the origin.
  // Setting the origin also restarts the row count, so the next row lands on the origin itself.
  if (p[0] == 0) {
    if (p.size() != 3 || p[1] >= kHeight || p[2] >= kColumns) return kRefused;
    origin_row_ = p[1];
    origin_column_ = p[2];
    rows_written_ = 0;
    return cost::kSetting;
  }
  const int count = p[0];
  // The count must agree with the list: "G 2,255,129" carries two bytes and so three parameters.
  if (count > kWidth / 8 || p.size() != static_cast<std::size_t>(count) + 1 ||
      !all_at_most(p, 1, 0xFF)) {
    return kRefused;
  }
  // The origin column is in text cells and is scaled to pixels, while the row is already in
  // pixels. After an origin at row 20, three data lines fill rows 20, 21 and 22.
  draw_row(display_, origin_column_ * kCellWidth, origin_row_ + rows_written_,
           std::span<const int>(p).subspan(1));
  ++rows_written_;
  return cost::kRowStart + count * cost::kRowByte;
}

bool Controller::write_register(int n, int value) {
  if (read_only(n)) return false;
  if (n == reg::kMode) {
    set_mode(static_cast<std::uint8_t>(value));
    return true;
  }
  if (n == reg::kLineLength) {
    if (value < 1 || value > kColumns) return false;
    // Must be tested before the register is overwritten, because the old length tells whether the
    // window was the full one. Only then does it follow the new length; a window set otherwise
    // keeps its bounds.
    const bool full = text_.window() == TextScreen::full_window(regs_[n]);
    regs_[n] = static_cast<std::uint8_t>(value);
    if (full) text_.set_window(TextScreen::full_window(value));
    return true;
  }
  // Reached by contrast and the host's own registers, which are just stored and read back.
  regs_[n] = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace pl790
