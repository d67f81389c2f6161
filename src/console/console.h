// The Console: the PC screen, the operator's input lines, F1/F2 as events and the two ways
// the program ends. Every other part reaches the screen and the keyboard only through it.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "console/step_context.h"
#include "platform/runtime.h"

namespace kesta {

// The last line of the fatal error and break endings, which then wait for a key.
inline constexpr char kHitAnyKey[] = "Hit any key to return to system";

class Console final : public StepContext, public KeySink {
 public:
  explicit Console(Runtime& runtime);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Operations; each one is a step, with the boundary check first.
  void clear_screen();
  void move_cursor(int row, int column);
  void set_foreground(int colour);
  void print_text(std::string_view text);
  void print_line(std::string_view text);
  void print_number(float value);
  std::string read_input_line();
  void bind_key(FunctionKey key, KeyHandler handler);
  void arm_key(FunctionKey key);
  void hold_key(FunctionKey key);
  void disarm_key(FunctionKey key);
  [[noreturn]] void end_program();

  // StepContext.
  void step_boundary() override;
  void check_break() override;
  bool event_due() const override { return keys_.event_due(); }
  Runtime& runtime() override { return runtime_; }

  // The fatal error's address: the section as the segment, the step within it as the offset.
  void set_section(int section);
  int section() const { return section_; }

  // KeySink: a key seen by the one wait.
  void key_pressed(const Key& key) override;

  const Screen& screen() const { return screen_; }
  // The message of the fatal error ending, once it has come (without its address).
  const std::string& fatal_message() const { return fatal_message_; }
  const KeyEvents& keys() const { return keys_; }
  // Draws the model on the terminal if it changed.
  void flush();

 protected:
  [[noreturn]] void end_fatally(std::string_view message, std::string note) override;

 private:
  void add_open(OpenResource& resource) override;
  void remove_open(OpenResource& resource) override;
  void close_all();
  // "Hit any key to return to system" and the wait for the key, then the exit.
  [[noreturn]] void return_to_system(int status, std::string note);
  std::string fatal_address() const;

  Runtime& runtime_;
  Screen screen_;
  KeyEvents keys_;
  std::deque<Key> type_ahead_;
  bool break_pending_ = false;
  bool reading_line_ = false;
  bool ending_ = false;
  std::vector<OpenResource*> open_;
  std::string ending_note_;  // the note of the ending under way
  std::string fatal_message_;
  int section_ = 0;
  unsigned step_ = 0;
  unsigned long drawn_generation_ = ~0UL;
  BeforeSleep draw_{[this] { flush(); }};
  Runtime::Registration drawn_;
};

}  // namespace kesta
