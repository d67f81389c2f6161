// The few terminfo strings PosixTerminal handles itself. Kept apart because <term.h> defines
// macros named `lines`, `columns` and hundreds more that would clash with ordinary code.
#pragma once

#include <string>

namespace kesta {

// True when the terminfo database knows the terminal type in TERM. Asked before newterm(),
// which for an unknown type fails only after allocating what it never frees.
bool terminal_type_known();

// Right after newterm(), before the first refresh: keeps ncurses from switching to the
// alternate screen and back, so that the program's last screen stays in the terminal after
// exit.
void stay_on_primary_screen();

// After endwin(): puts the cursor at the start of 0-based row `row`, or, when that row is
// below the terminal's last one (`rows` rows), scrolls once from the last row, so that what
// follows the program does not overwrite its last screen.
void put_cursor_below_screen(int row, int rows);

// Sequences for writing past curses, from terminfo; empty where the terminal has no such
// capability. The cursor to 0-based `row`, `column`:
std::string cursor_to(int row, int column);
// Curses colour numbers as foreground and background:
std::string colours_on(int foreground, int background);
// Back to the attributes and colours curses leaves the terminal in after an update:
std::string plain_attributes();

// The bytes that put the terminal's display back as a shell expects it: normal attributes,
// the cursor shown, the keypad in its normal mode. For an ending that cannot call ncurses.
std::string display_reset_sequence();

}  // namespace kesta
