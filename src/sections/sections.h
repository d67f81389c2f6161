// The demonstration sections, in the order the driver runs them.
#pragma once

#include "sections/lcd1_box_text_bargraph.h"
#include "sections/lcd2_large_fonts.h"
#include "sections/lcd3_using_registers.h"
#include "sections/lcd4_graphics.h"
#include "sections/lcd5_special_fonts.h"
#include "sections/lcd6_viewports.h"
#include "sections/scroll_wrap.h"
