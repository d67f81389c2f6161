#include "sim/controller.h"

#include <algorithm>
#include <limits>

namespace pl790 {

Controller::Controller() { reset(); }

// Leaves the input queue, clock, CTS, pending replies and statistics alone, so bytes queued behind
// a reset command are still carried out and the loss counters survive.
void Controller::reset() {
  regs_.fill(0);
  regs_[reg::kContrast] = kResetContrast;
  regs_[reg::kLineLength] = kResetLineLength;
  regs_[reg::kModel] = kModelCode;
  regs_[reg::kRevision] = kRevisionCode;
  display_.clear(Plane::kGraphics);
  text_.reset(kResetLineLength);
  text_.clear_large_cells();
  set_mode(kResetMode);
  command_mode_ = false;
  viewport_ = 0;
  frame_ = Rect{};
  origin_row_ = origin_column_ = rows_written_ = 0;
}

// Mode changes go through here so that the display's visibility flags stay in step with the
// register; setting mode_ alone would leave the old picture showing.
void Controller::set_mode(std::uint8_t m) {
  mode_ = m;
  display_.set_shown(Plane::kText, m & mode::kTextShown);
  display_.set_shown(Plane::kGraphics, m & mode::kGraphicsShown);
  display_.set_on(!(m & mode::kBlanked));
}

TextStyle Controller::style() const { return TextStyle{large_text(), special_font(), scrolling()}; }

std::uint8_t Controller::reg(int n) const {
  // Clamps in the value's own type before narrowing: 300 lost bytes read as 255, where a plain
  // cast would give 44.
  const auto byte = [](auto v) { return static_cast<std::uint8_t>(std::min<decltype(v)>(v, 255)); };
  switch (n) {
    case reg::kMode:
      return mode_;
    case reg::kCursorRow:
      return byte(text_.row());
    case reg::kCursorColumn:
      return byte(text_.column());
    case reg::kWindowLeft:
      return byte(text_.window().left);
    case reg::kWindowTop:
      return byte(text_.window().top);
    case reg::kWindowRight:
      return byte(text_.window().right);
    case reg::kWindowBottom:
      return byte(text_.window().bottom);
    case reg::kViewport:
      return byte(viewport_);
    case reg::kOriginRow:
      return byte(origin_row_);
    case reg::kOriginColumn:
      return byte(origin_column_);
    case reg::kRowsWritten:
      return byte(rows_written_);
    case reg::kLostBytes:
      return byte(stats_.lost);
    case reg::kMalformedLines:
      return byte(stats_.malformed);
    default:
      return n >= 0 && n < kRegisters ? regs_[n] : 0;
  }
}

void Controller::update_cts() {
  // The gap between the marks prevents toggling: CTS falls at 224 bytes, stays low at 200 and
  // rises at 128.
  if (cts_ && input_.size() >= kHighMark) cts_ = false;
  if (!cts_ && input_.size() <= kLowMark) cts_ = true;
}

void Controller::receive(std::uint8_t byte, Nanos at) {
  advance(at);
  ++arrived_;
  if (!faults_.empty()) {
    const auto faulted = faults_.on_byte(byte, at);
    if (!faulted) return;  // lost on the wire: the controller never saw it
    byte = *faulted;
  }
  ++revision_;
  cts_rise_.reset();
  reply_ahead_.reset();
  ++stats_.received;
  if (input_.size() >= kBufferSize) {
    ++stats_.lost;
    return;
  }
  input_.push_back({byte, at});
  stats_.peak_buffered = std::max(stats_.peak_buffered, input_.size());
  update_cts();
}

void Controller::advance(Nanos now) {
  // The clock never runs backwards; an older time leaves it where it is.
  now_ = std::max(now_, now);
  while (take_next()) {
  }
}

bool Controller::take_next() {
  if (input_.empty()) return false;
  const Nanos start = std::max(busy_until_, input_.front().at);
  if (start > now_) return false;
  const std::uint8_t byte = input_.front().byte;
  input_.pop_front();
  ++revision_;
  update_cts();
  const Nanos spent = process(byte, start);
  busy_until_ = start + spent * faults_.slowness_permille() / 1000;
  return true;
}

Nanos Controller::next_event() const {
  Nanos next = std::numeric_limits<Nanos>::max();
  if (!input_.empty()) next = std::max(busy_until_, input_.front().at);
  return std::min(next, next_reply());
}

Nanos Controller::next_reply() const {
  Nanos next = std::numeric_limits<Nanos>::max();
  for (const Reply& r : replies_) next = std::min(next, r.ready);
  return next;
}

Nanos Controller::next_cts_rise() const {
  if (cts()) return std::numeric_limits<Nanos>::max();
  // The buffer's own rise first; then a fault may hold CTS low past it.
  if (cts_) return faults_.cts_free_from(now_);
  if (!cts_rise_) {
    // The work to be done is fixed by the bytes already here, so a copy that does it byte by
    // byte finds the moment; what it costs is paid once per arrival while CTS is low.
    Controller ahead(*this);
    ahead.text_.draw_on(ahead.display_);
    Nanos rise = std::numeric_limits<Nanos>::max();
    while (!ahead.input_.empty()) {
      ahead.now_ = std::max(ahead.busy_until_, ahead.input_.front().at);
      ahead.take_next();
      if (ahead.cts_) {
        rise = ahead.now_;
        break;
      }
    }
    cts_rise_ = rise;
  }
  return *cts_rise_ == std::numeric_limits<Nanos>::max() ? *cts_rise_
                                                         : faults_.cts_free_from(*cts_rise_);
}

Nanos Controller::next_reply_ready() const {
  if (!replies_.empty()) return next_reply();
  if (!reply_ahead_) {
    // Only a question's line can lead to a reply; a copy works through the buffer to find
    // when it is ready, once per arrival while one waits.
    Nanos ready = std::numeric_limits<Nanos>::max();
    const auto holds = [this](std::uint8_t b) {
      return std::any_of(input_.begin(), input_.end(),
                         [b](const Arrival& a) { return a.byte == b; });
    };
    // The question's first bytes may have been taken already into the line being read.
    const bool asked = holds('?') || line_.find('?') != std::string::npos;
    if (asked && holds(kCr)) {
      Controller ahead(*this);
      ahead.text_.draw_on(ahead.display_);
      while (!ahead.input_.empty() && ahead.replies_.empty()) {
        ahead.now_ = std::max(ahead.busy_until_, ahead.input_.front().at);
        ahead.take_next();
      }
      if (!ahead.replies_.empty()) ready = ahead.next_reply();
    }
    reply_ahead_ = ready;
  }
  return *reply_ahead_;
}

std::string Controller::take_reply() {
  std::optional<Read> read = take_read();
  return read ? std::move(read->bytes) : std::string();
}

std::optional<Controller::Read> Controller::take_read() {
  if (replies_.empty() || replies_.front().ready > now_) return std::nullopt;
  Read read{replies_.front().reg, std::move(replies_.front().bytes)};
  replies_.pop_front();
  reply_ahead_.reset();
  return read;
}

std::string Controller::take_output() {
  std::string out;
  while (!replies_.empty() && replies_.front().ready <= now_) {
    out += replies_.front().bytes;
    replies_.pop_front();
  }
  reply_ahead_.reset();
  return out;
}

void Controller::drop_partial_line() {
  // An abandoned line counts as one malformed line, whatever its length.
  if (!line_.empty() || line_overlong_) ++stats_.malformed;
  line_.clear();
  line_overlong_ = false;
}

Nanos Controller::process(std::uint8_t byte, Nanos at) {
  // These codes act in text and command mode alike. SO and SI may even fall inside a command line
  // without disturbing the characters collected so far.
  switch (byte) {
    case kEtx:
      drop_partial_line();
      command_mode_ = true;
      return cost::kByte;
    case kEot:
      drop_partial_line();
      command_mode_ = false;
      return cost::kByte;
    case kSo:
      set_mode(mode_ | mode::kSpecial);
      return cost::kByte;
    case kSi:
      set_mode(mode_ & ~mode::kSpecial);
      return cost::kByte;
    default:
      break;
  }
  if (!command_mode_) return text_byte(byte);
  if (byte == kCr) return end_of_line(at);
  // Past the limit, bytes are still swallowed up to the carriage return, so the tail is not
  // mistaken for a new command.
  if (line_.size() < kMaxLine) {
    line_.push_back(static_cast<char>(byte));
  } else {
    line_overlong_ = true;
  }
  return cost::kByte;
}

Nanos Controller::text_byte(std::uint8_t byte) {
  if (byte == kCr) {
    text_.carriage_return(style());
    return cost::kNewLine;
  }
  if (byte < kFirstCode || byte > kLastCode) {
    ++stats_.malformed;
    return cost::kByte;
  }
  ++stats_.characters;
  const int scrolled = text_.put_char(byte, style());
  // Counts one scroll event however many rows moved, while the cost below grows with the rows.
  if (scrolled > 0) ++stats_.scrolls;
  return (large_text() ? cost::kLargeCharacter : cost::kCharacter) + scrolled * cost::kScrollRow;
}

Nanos Controller::end_of_line(Nanos at) {
  const std::string line = std::move(line_);
  const bool overlong = line_overlong_;
  // A moved-from string has no specified content, so it is cleared explicitly before the next line
  // is collected.
  line_.clear();
  line_overlong_ = false;
  // ETX is sent as a line of its own: the empty line that follows it is no error.
  if (line.empty() && !overlong) return cost::kByte;
  const auto cmd = overlong ? std::nullopt : parse_command(line);
  // Syntax errors and refused commands share the negative value and are charged and counted alike.
  const Nanos spent = cmd ? execute(*cmd, at) : -1;
  if (spent < 0) {
    ++stats_.malformed;
    return cost::kMalformed;
  }
  ++stats_.commands;
  return spent;
}

}  // namespace pl790
