#include "console/console.h"

#include <algorithm>

#include "text/input_line.h"
#include "text/number_forms.h"

namespace kesta {

namespace {
// The PC's keyboard buffer holds fifteen keystrokes; more are lost.
constexpr std::size_t kTypeAheadSize = 15;
}  // namespace

Console::Console(Runtime& runtime) : runtime_(runtime) {
  runtime_.set_key_sink(this);
  drawn_ = runtime_.add_service(draw_);
}

Console::~Console() {
  runtime_.set_key_sink(nullptr);
}

void Console::flush() {
  if (screen_.generation() == drawn_generation_) return;
  drawn_generation_ = screen_.generation();
  runtime_.terminal().draw(screen_.cells(), screen_.cursor_row(),
                           std::min(screen_.cursor_column(), kScreenColumns));
}

void Console::step_boundary() {
  ++step_;
  keys_.take_event();
}

void Console::set_section(int section) {
  section_ = section;
  step_ = 0;
}

void Console::clear_screen() {
  step_boundary();
  screen_.clear();
}

void Console::move_cursor(int row, int column) {
  step_boundary();
  if (row < 1 || row > kScreenRows || column < 1 || column > kScreenColumns) {
    fatal_error("Illegal function call");
  }
  screen_.set_cursor(row, column);
}

void Console::set_foreground(int colour) {
  step_boundary();
  screen_.set_foreground(colour);
}

void Console::print_text(std::string_view text) {
  step_boundary();
  screen_.write_text(text);
}

void Console::print_line(std::string_view text) {
  step_boundary();
  screen_.write_text(text);
  screen_.end_line();
}

void Console::print_number(float value) {
  step_boundary();
  screen_.write_text(number_item(value));
}

void Console::bind_key(FunctionKey key, KeyHandler handler) {
  step_boundary();
  keys_.bind_key(key, std::move(handler));
}

void Console::arm_key(FunctionKey key) {
  step_boundary();
  keys_.arm_key(key);
}

void Console::hold_key(FunctionKey key) {
  step_boundary();
  keys_.hold_key(key);
}

void Console::disarm_key(FunctionKey key) {
  step_boundary();
  keys_.disarm_key(key);
}

void Console::key_pressed(const Key& key) {
  switch (key.code) {
    case KeyCode::kF1:
    case KeyCode::kF2: {
      const FunctionKey f = key.code == KeyCode::kF1 ? FunctionKey::kF1 : FunctionKey::kF2;
      if (keys_.press(f)) return;  // swallowed: it never reaches the type-ahead
      break;
    }
    case KeyCode::kBreak:
      break_pending_ = true;
      return;
    case KeyCode::kTerminate:
      if (!ending_) {
        ending_ = true;
        close_all();
      }
      // A fatal ending that waits for its key keeps its line for standard error.
      throw ProgramEnd{128 + key.value, ending_note_};
    default:
      break;
  }
  // While a line is read, keys are taken as fast as they come; between lines they wait in a
  // buffer of the PC's size.
  if (reading_line_ || type_ahead_.size() < kTypeAheadSize) type_ahead_.push_back(key);
}

void Console::check_break() {
  if (!break_pending_ || ending_) return;
  break_pending_ = false;
  ending_ = true;
  type_ahead_.clear();
  screen_.write_text("*Break*");
  close_all();
  return_to_system(kExitBreak, {});
}

std::string Console::read_input_line() {
  step_boundary();
  for (;;) {
    std::string typed;
    // Where each typed character stands, so that Backspace can take it off the screen even
    // after a long line has scrolled the area.
    struct Echo {
      int row, column;
      unsigned long scrolls;
    };
    std::vector<Echo> echoes;
    // The terminal shows the question before the operator is asked to answer it.
    flush();
    runtime_.terminal().show_input_cursor(true);
    reading_line_ = true;
    for (;;) {
      runtime_.wait_until(kNever, [this] {
        check_break();
        return !type_ahead_.empty();
      });
      const Key key = type_ahead_.front();
      type_ahead_.pop_front();
      if (key.code == KeyCode::kEnter) break;
      if (key.code == KeyCode::kChar && typed.size() < kLongestInputLine) {
        if (screen_.cursor_column() > kScreenColumns) screen_.end_line();
        echoes.push_back({screen_.cursor_row(), screen_.cursor_column(), screen_.scrolls()});
        screen_.write_char(static_cast<char>(key.value));
        typed += static_cast<char>(key.value);
      } else if (key.code == KeyCode::kBackspace && !typed.empty()) {
        const Echo e = echoes.back();
        echoes.pop_back();
        typed.pop_back();
        // Row 25 never scrolls; the rows above have moved up once per scroll since the echo.
        const int row = e.row == kScreenRows
                            ? e.row
                            : std::max(1, e.row - static_cast<int>(screen_.scrolls() - e.scrolls));
        screen_.set_cursor(row, e.column);
        screen_.put_cell(row, e.column, ' ');
      }
      // Function keys that are off, and anything else, are ignored by the line.
    }
    reading_line_ = false;
    runtime_.terminal().show_input_cursor(false);
    screen_.end_line();
    InputAnswer answer = parse_input_line(typed);
    if (!answer.redo) return answer.text;
    screen_.write_text("Redo from start");
    screen_.end_line();
  }
}

void Console::add_open(OpenResource& resource) { open_.push_back(&resource); }

void Console::remove_open(OpenResource& resource) { std::erase(open_, &resource); }

}  // namespace kesta
