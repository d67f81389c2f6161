/*
 * Forwards drawing and keys, and adds keys of its own at times worked out from what is drawn. Each
 * draw refreshes a flat text copy of the screen, from which look() sets or clears the times of F1,
 * F2 and the any-key press. Showing the input cursor plans the answer to a line, chosen by the row
 * last drawn under the cursor, so the question must be drawn first. next_key_time() tells a caller
 * how long it may sleep, and read_key() then hands out what is due.
 */
#include "app/auto_operator.h"

#include <algorithm>

#include "console/console.h"
#include "driver/demo.h"
#include "sections/lcd6_viewports.h"
#include "sections/scroll_wrap.h"

namespace kesta {

namespace {

using namespace std::chrono_literals;

// A person reads the fatal ending's message before pressing a key; a key pressed sooner would
// be taken for one from before it.
constexpr Duration kReadingTime = 1s;
// What the scroll and wrap test shows while F1 switches it.
constexpr std::string_view kF1Offered = "<F1>";

constexpr Key kEnter{KeyCode::kEnter, 0};

// The row must hold a '[': without one, npos + 1 wraps to 0 and the empty result would be found in
// any row.
std::string_view question_of(std::string_view row) { return row.substr(0, row.find('[') + 1); }

}  // namespace

std::optional<AutoAnswers> auto_answers(const Options& options) {
  // A scroll time or switch interval alone asks for nothing: look() uses them only when there is a
  // prompt delay.
  if (!options.cts_answer && !options.auto_delay && !options.range) return std::nullopt;
  AutoAnswers a;
  a.cts_used = options.cts_answer;
  if (options.auto_delay) a.prompt_delay = *options.auto_delay;
  a.range = options.range;
  a.scroll_time = options.scroll_time;
  if (options.switch_every) a.switch_every = *options.switch_every;
  return a;
}

AutoOperator::AutoOperator(Terminal& terminal, Clock& clock, AutoAnswers answers)
    : terminal_(terminal), clock_(clock), answers_(std::move(answers)) {}

void AutoOperator::draw(const ScreenCells& cells, int cursor_row, int cursor_column) {
  terminal_.draw(cells, cursor_row, cursor_column);
  std::size_t i = 0;
  for (const auto& row : cells) {
    for (const Cell& c : row) seen_[i++] = c.ch;
    ++i;  // the line end stays
  }
  cursor_row_ = cursor_row;
  look(clock_.now());
}

void AutoOperator::show_input_cursor(bool visible) {
  terminal_.show_input_cursor(visible);
  line_asked_ = visible;
  planned_.clear();  // what was meant for the line before goes with it
  if (visible) answer_line(clock_.now());
}

std::string AutoOperator::blank_screen_text() {
  std::string text;
  for (int row = 0; row < kScreenRows; ++row) text += std::string(kScreenColumns, ' ') + '\n';
  return text;
}

std::string_view AutoOperator::seen_row(int row) const {
  // Rows count from 1, so row 2 begins at kSeenLine, just past the first row's line end.
  return std::string_view(seen_).substr(static_cast<std::size_t>(row - 1) * kSeenLine,
                                        kScreenColumns);
}

// A line end stands between the rows, and no text looked for holds one: a match is within a row.
bool AutoOperator::screen_has(std::string_view text) const {
  return seen_.find(text) != std::string::npos;
}

bool AutoOperator::cursor_at(std::string_view question_row) const {
  return seen_row(cursor_row_).find(question_of(question_row)) != std::string_view::npos;
}

void AutoOperator::type_answer(Instant at, std::string_view text) {
  for (char c : text) planned_.push_back({at, Key::character(c)});
  planned_.push_back({at, kEnter});
}

void AutoOperator::answer_line(Instant now) {
  if (cursor_at(kCtsQuestionRow) && answers_.cts_used) {
    type_answer(now, *answers_.cts_used ? "Y" : "N");
  } else if ((cursor_at(kStartValueRow) || cursor_at(kEndValueRow)) &&
             (answers_.range || answers_.prompt_delay)) {
    // Enter alone keeps the range's own default.
    const bool start = cursor_at(kStartValueRow);
    type_answer(now, !answers_.range ? "" : start ? answers_.range->start : answers_.range->end);
  } else if (answers_.prompt_delay) {
    type_answer(now + *answers_.prompt_delay, "");
  }
}

void AutoOperator::look(Instant now) {
  if (!answers_.prompt_delay) return;
  const bool scroll_test = screen_has(kScrollWrapTitle);
  // Timed only from the draw that first shows the title; later redraws of the same test must not
  // push F2 back.
  if (scroll_test && !in_scroll_test_) {
    f2_at_ = now + answers_.scroll_time;
    next_switch_ = answers_.switch_every ? now + *answers_.switch_every : kNever;
  } else if (!scroll_test) {
    f2_at_ = next_switch_ = kNever;
  }
  in_scroll_test_ = scroll_test;

  if (!line_asked_ && seen_row(cursor_row_).find(kHitAnyKey) != std::string_view::npos) {
    // Set once while the message stands, so redraws do not postpone it. A delay of 0 s still waits
    // 1 s; a delay of 3 s waits 3 s.
    if (any_key_at_ == kNever) any_key_at_ = now + std::max(*answers_.prompt_delay, kReadingTime);
  } else {
    any_key_at_ = kNever;
  }
}

void AutoOperator::operator_pressed_f2(Instant now) {
  for (Planned& p : planned_) p.at = std::min(p.at, now);
  // The ending has begun: a switch in it could start it again.
  f2_at_ = next_switch_ = kNever;
}

std::optional<Key> AutoOperator::read_key() {
  const Instant now = clock_.now();
  if (auto key = terminal_.read_key()) {
    if (key->code == KeyCode::kF2) operator_pressed_f2(now);
    return key;
  }
  return due_key(now);
}

std::optional<Key> AutoOperator::due_key(Instant now) {
  if (!planned_.empty() && planned_.front().at <= now) {
    const Key key = planned_.front().key;
    planned_.erase(planned_.begin());
    return key;
  }
  // Tested before F1, so a late read that finds both due ends the test and drops the switch.
  if (f2_at_ <= now) {
    f2_at_ = next_switch_ = kNever;
    return Key{KeyCode::kF2, 0};
  }
  // Moves past each switch time reached, pressing F1 only if it is on offer. With a switch every 1
  // s and F2 at 2.5 s, the times are 1 s and 2 s; 3 s would fall after F2 and becomes kNever.
  while (next_switch_ <= now) {
    next_switch_ += *answers_.switch_every;
    if (next_switch_ >= f2_at_) next_switch_ = kNever;
    if (screen_has(kF1Offered)) return Key{KeyCode::kF1, 0};
  }
  if (any_key_at_ <= now) {
    any_key_at_ = now + kReadingTime;
    return kEnter;
  }
  return std::nullopt;
}

Instant AutoOperator::next_key_time() const {
  Instant next = std::min({terminal_.next_key_time(), f2_at_, next_switch_, any_key_at_});
  // The front is enough, since the keys of one answer share one time.
  if (!planned_.empty()) next = std::min(next, planned_.front().at);
  return next;
}

}  // namespace kesta
