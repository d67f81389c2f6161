// The auto operator: a person at the keyboard for unattended runs. It reads the screen as the
// terminal shows it and types what an operator would, through the same keyboard the real
// operator uses, whose keys still count.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/option_values.h"
#include "app/options.h"
#include "platform/terminal.h"

namespace kesta {

// What the auto operator answers, and when.
struct AutoAnswers {
  std::optional<bool> cts_used;  // typed at the CTS question; nullopt leaves it to `prompt_delay`
  // Enter at every other input line (the end-of-section prompts above all) this long after it
  // is asked for; nullopt leaves them to the operator, and with them the scroll and wrap test.
  std::optional<Duration> prompt_delay;
  std::optional<ViewportRange> range;  // typed at LCD6's range; nullopt takes its default
  Duration scroll_time = std::chrono::seconds(30);  // then F2 in the scroll and wrap test
  std::optional<Duration> switch_every;             // F1, while the test offers it
};

// The answers the command line asks for; nullopt when it asks for none.
std::optional<AutoAnswers> auto_answers(const Options& options);

// Stands between the program and its terminal: what the program draws goes to the terminal
// and is read by the auto operator; the keys the program reads are the terminal's (the real
// operator's, and its signals) first, then the auto operator's as they fall due. An F2 from
// the operator while a line is asked for has the line answered at once, so that it ends the
// run without the wait.
class AutoOperator final : public Terminal {
 public:
  AutoOperator(Terminal& terminal, Clock& clock, AutoAnswers answers);

  void draw(const ScreenCells& cells, int cursor_row, int cursor_column) override;
  void show_input_cursor(bool visible) override;
  std::optional<Key> read_key() override;
  int input_fd() const override { return terminal_.input_fd(); }
  Instant next_key_time() const override;
  TerminalSize size() const override { return terminal_.size(); }
  bool interactive() const override { return terminal_.interactive(); }

 private:
  static std::string blank_screen_text();
  // A key of the answer to the line being asked for.
  struct Planned {
    Instant at;
    Key key;
  };
  // What stands on the screen as last drawn: its text is kept, a line a row, when it is drawn,
  // so that looking at it costs no copy.
  std::string_view seen_row(int row) const;
  bool screen_has(std::string_view text) const;
  // A question is recognised on the cursor's row by its text up to the answer's bracket.
  bool cursor_at(std::string_view question_row) const;
  void answer_line(Instant now);
  void type_answer(Instant at, std::string_view text);
  // Follows the scroll and wrap test and the fatal ending as they come and go.
  void look(Instant now);
  // The operator's own F2: the run is to end without the auto operator's waits.
  void operator_pressed_f2(Instant now);
  std::optional<Key> due_key(Instant now);

  Terminal& terminal_;
  Clock& clock_;
  AutoAnswers answers_;
  static constexpr std::size_t kSeenLine = kScreenColumns + 1;  // the row and a line end
  std::string seen_ = blank_screen_text();
  int cursor_row_ = 1;
  bool line_asked_ = false;
  std::vector<Planned> planned_;  // in the order they fall due
  // The scroll and wrap test: F1 next, then F2; kNever when not due at all.
  bool in_scroll_test_ = false;
  Instant next_switch_ = kNever;
  Instant f2_at_ = kNever;
  // "Hit any key": when to press one (again, if the first came before the program listened).
  Instant any_key_at_ = kNever;
};

}  // namespace kesta
