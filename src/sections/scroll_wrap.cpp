// The scroll and wrap test. With CTS the handshake paces the stream and F1 switches the mode;
// without it every pass is followed by a pause and every fifth pass switches by itself.
#include "sections/scroll_wrap.h"

#include <cstdint>

#include "driver/demo.h"
#include "link/commands.h"

namespace kesta {

namespace {

// What belongs to one mode: its command and its two screen rows.
struct ModeTexts {
  const char* command;
  const char* row12;
  const char* row14_with_f1;  // the row names the mode F1 switches to
};

constexpr ModeTexts kScrolling{"M 0,07h", "    Now SCROLLING characters    ",
                               "<F1> to Wrap        <F2> to End"};
constexpr ModeTexts kWrapping{"M 0,06h", "    Now WRAPPING  characters    ",
                              "<F1> to Scroll      <F2> to End"};
constexpr char kRow14WithoutF1[] = "          <F2> to End          ";

constexpr int kFirstCode = 32;
constexpr int kLastCode = 160;
constexpr int kPassesPerMode = 5;

const ModeTexts& mode_texts(int scroll_mode) { return scroll_mode == 1 ? kScrolling : kWrapping; }

}  // namespace

void switch_scroll_wrap(Demo& demo, ScrollWrapState& state) {
  Console& console = demo.console;
  ControllerLink& link = demo.link;
  console.hold_key(FunctionKey::kF1);
  console.hold_key(FunctionKey::kF2);
  state.scroll_mode = state.scroll_mode == 1 ? 0 : 1;
  // Fixed now: a switch nested in this one changes the state but not what this one writes.
  const ModeTexts& mode = mode_texts(state.scroll_mode);
  link.send_line(ETX);
  link.send_line(mode.command);
  link.send_byte(EOT);
  console.move_cursor(12, 20);
  console.print_line(mode.row12);
  if (demo.link.cts_used()) {
    console.arm_key(FunctionKey::kF1);
    console.move_cursor(14, 20);
    console.print_line(mode.row14_with_f1);
  } else {
    console.move_cursor(14, 20);
    console.print_line(kRow14WithoutF1);
  }
  console.arm_key(FunctionKey::kF2);
  // An F2 held during the switch acts now, before the pass goes on.
  console.step_boundary();
}

void scroll_wrap_test(Demo& demo) {
  Console& console = demo.console;
  ControllerLink& link = demo.link;
  Waits& waits = demo.waits;
  ScrollWrapState state;

  console.clear_screen();
  console.move_cursor(10, 20);
  console.print_line(kScrollWrapTitle);
  state.scroll_mode = 1;
  console.move_cursor(12, 20);
  console.print_line(kScrolling.row12);
  if (demo.link.cts_used()) {
    console.move_cursor(14, 20);
    console.print_line(kScrolling.row14_with_f1);
    console.bind_key(FunctionKey::kF1, [&demo, &state] { switch_scroll_wrap(demo, state); });
    console.arm_key(FunctionKey::kF1);
  }
  console.bind_key(FunctionKey::kF2, [&demo] { demo.ending_sequence(); });
  console.arm_key(FunctionKey::kF2);
  link.send_line(ETX);
  link.send_line("I 0");
  waits.pause_long();
  link.send_line(ETX);
  // Choosing the command is a step of its own: a switch taken at its boundary decides which
  // command goes out, so the controller and the screen agree.
  console.step_boundary();
  link.send_line(mode_texts(state.scroll_mode).command);
  link.send_byte(EOT);
  state.pass_count = 0;

  for (;;) {
    ++state.pass_count;
    for (int code = kFirstCode; code <= kLastCode; ++code) {
      link.send_byte(static_cast<std::uint8_t>(code));
    }
    if (!demo.link.cts_used()) {
      waits.pause_short();
      if (state.pass_count == kPassesPerMode) {
        state.pass_count = 0;
        switch_scroll_wrap(demo, state);
      }
    }
  }
}

}  // namespace kesta
