// LCD6: the viewport walk over a range the operator chooses.
#pragma once

namespace kesta {

class Demo;

// The range question's two rows; each value is typed between the brackets.
inline constexpr char kStartValueRow[] = "Start Value [   ]";
inline constexpr char kEndValueRow[] = "End Value   [   ]";

// Reads the range, walks it one viewport a row and ends with the end-of-section prompt.
// Returns at once when F2 is taken during the walk, for the scroll and wrap test.
void lcd6_viewports(Demo& demo);
// F1's action during the walk: holds it until the operator presses Enter.
void viewport_pause(Demo& demo);

}  // namespace kesta
