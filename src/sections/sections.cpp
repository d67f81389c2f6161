/*
 * Keeps the run order in one compile-time table of functions and prompt texts and lends it out as
 * a read-only view.
 */
#include "sections/sections.h"

#include <array>

#include "sections/lcd1_box_text_bargraph.h"
#include "sections/lcd2_large_fonts.h"
#include "sections/lcd3_using_registers.h"
#include "sections/lcd4_graphics.h"
#include "sections/lcd5_special_fonts.h"
#include "sections/lcd6_viewports.h"
#include "sections/scroll_wrap.h"

namespace kesta {

namespace {
// Blanks pad the six prompts so that F2 starts at one column: 31 characters plus 3 for LCD1, 25
// plus 9 for LCD2.
constexpr std::array kSections{
    Section{lcd1_box_text_bargraph, "End of LCD1: Box,Text,Bargraph.   <F2> to quit"},
    Section{lcd2_large_fonts, "End of LCD2: Large Fonts.         <F2> to quit"},
    Section{lcd3_using_registers, "End of LCD3: Using Registers.     <F2> to quit"},
    Section{lcd4_graphics, "End of LCD4: Graphics.            <F2> to quit"},
    Section{lcd5_special_fonts, "End of LCD5: Special Fonts.       <F2> to quit"},
    Section{lcd6_viewports, "End of LCD6: Viewports.           <F2> to quit"},
    Section{scroll_wrap_test, ""},
};
}  // namespace

// The table has static storage, so the span stays valid after the call.
std::span<const Section> demo_sections() { return kSections; }

}  // namespace kesta
