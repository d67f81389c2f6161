// The scroll and wrap test: the character stream that ends the demonstration, with the
// controller switched between scrolling and wrapping.
#pragma once

namespace kesta {

class Demo;

// The title the test shows for as long as it runs.
inline constexpr char kScrollWrapTitle[] = "Test PL790 Scroll/Wrap Functions";

// The test's state, shared by the stream and the switch that F1 or the fifth pass runs.
struct ScrollWrapState {
  int scroll_mode = 1;  // 1 scrolling, 0 wrapping
  int pass_count = 0;   // passes since the stream began or since the last automatic switch
};

// Streams the codes 32 to 160 pass after pass; leaves only through F2 and the ending.
[[noreturn]] void scroll_wrap_test(Demo& demo);
// Puts the controller into the other mode and says so on rows 12 and 14.
void switch_scroll_wrap(Demo& demo, ScrollWrapState& state);

}  // namespace kesta
