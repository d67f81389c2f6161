// The Console: the PC screen, the operator's input lines, F1/F2 as events and the two ways
// the program ends. Every other part reaches the screen and the keyboard only through it.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"
#include "platform/runtime.h"

namespace kesta {

// Unwinds to main with the exit status once the program has ended. Everything that was open
// has been closed by the time it is thrown.
struct ProgramEnd {
  int status = 0;
  std::string note;  // one more line for stderr once the terminal is restored, if any
};

inline constexpr int kExitFatal = 1;
inline constexpr int kExitBreak = 130;

// Something that must be closed on every way out: the link, a picture file.
class OpenResource {
 public:
  virtual ~OpenResource() = default;
  virtual void close_resource() = 0;
};

class Console final : public KeySink {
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
  [[noreturn]] void fatal_error(std::string_view message, std::string note = {});

  // Takes a due key event and runs its handler. Runs before every step.
  void step_boundary();
  // Acts on a remembered Ctrl+Break; called inside every Console and link wait.
  void check_break();
  bool event_due() const { return keys_.event_due(); }

  // The fatal error's address: the section as the segment, the step within it as the offset.
  void set_section(int section);

  void add_open(OpenResource* resource);
  void remove_open(OpenResource* resource);

  // KeySink: a key seen by the one wait.
  void key_pressed(const Key& key) override;

  Runtime& runtime() { return runtime_; }
  const Screen& screen() const { return screen_; }
  const KeyEvents& keys() const { return keys_; }
  // Draws the model on the terminal if it changed.
  void flush();

 private:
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
  int section_ = 0;
  unsigned step_ = 0;
  unsigned long drawn_generation_ = ~0UL;
};

}  // namespace kesta
