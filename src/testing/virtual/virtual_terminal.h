// The test world's terminal: a scripted keyboard and the last screen drawn.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace kesta {

class VirtualTerminal final : public Terminal {
 public:
  explicit VirtualTerminal(Clock& clock) : clock_(clock) {}

  // Script: keys pressed at a virtual time; keys pressed once a condition holds (looked at
  // whenever the program services its wait); answers typed when an input line is awaited,
  // one answer per line in order ("N" is typed as N then Enter).
  void press_at(Instant at, Key key);
  void type_at(Instant at, const std::string& text);
  void press_when(std::function<bool()> condition, Key key);
  void answer(const std::string& text);
  void answer_keys(std::vector<Key> keys);
  // As answer(), typed `delay` after the line is asked for.
  void answer_after(Duration delay, const std::string& text);
  void set_interactive(bool interactive) { interactive_ = interactive; }
  void set_size(TerminalSize size) { size_ = size; }
  std::size_t answers_left() const { return answers_.size(); }
  bool input_cursor_shown() const { return input_cursor_; }
  int draws() const { return draws_; }

  void draw(const ScreenCells& cells, int cursor_row, int cursor_column) override;
  void show_input_cursor(bool visible) override;
  std::optional<Key> read_key() override;
  Instant next_key_time() const override;
  TerminalSize size() const override { return size_; }
  bool interactive() const override { return interactive_; }

 private:
  struct Timed {
    Instant at;
    Key key;
  };
  struct Conditional {
    std::function<bool()> condition;
    Key key;
  };
  Clock& clock_;
  std::deque<Key> due_;
  std::vector<Timed> timed_;  // in the order pressed; delivered once their time has come
  std::vector<Conditional> conditional_;
  struct Answer {
    std::vector<Key> keys;
    Duration delay{0};
  };
  std::deque<Answer> answers_;
  bool interactive_ = false;
  bool input_cursor_ = false;
  TerminalSize size_{25, 80};
  int draws_ = 0;
};

std::vector<Key> keys_of(const std::string& text);

}  // namespace kesta
