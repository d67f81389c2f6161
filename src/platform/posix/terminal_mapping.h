// The decisions of PosixTerminal that need no terminal: which key a code is, how a PC colour
// is shown, whether a terminal will do, where the side panel goes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace kesta {

// The key for a code from ncurses' getch() (KEY_F(1), '\r', 127, ...). Keys the demonstration
// has no use for come as kOther: they still answer "Hit any key". nullopt for a resize.
std::optional<Key> key_for_input(int code);

// F1 and F2 as terminals send them whose TERM names another encoding, for curses to take
// as KEY_F(1) and KEY_F(2) (define_key) where the terminal's own description has not.
struct KeySequence {
  const char* bytes;
  int code;  // KEY_F(1), KEY_F(2)
};
std::span<const KeySequence> other_function_key_sequences();

// The character a cell shows on a terminal of ASCII: its own when printable, a blank for 0,
// '?' for any other byte.
char shown_char(char ch);

// How many colours the terminal has: none, the eight ANSI ones, or sixteen with the bright ones.
enum class ColourDepth { kNone, kEight, kSixteen };

// How one cell is drawn: curses colour numbers (unused with kNone) and the bold attribute.
struct CellStyle {
  short foreground = 7;
  short background = 0;
  bool bold = false;
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// PC colours (0 black, 1 blue, ... 7 white, 8..15 bright) in curses terms. With eight colours
// or none, bright is shown as bold.
CellStyle style_for(const Cell& cell, ColourDepth depth);

// What the terminal check sees before the screen is touched.
struct TerminalFacts {
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  std::optional<std::string> term;  // TERM, nullopt when unset
  TerminalSize size;
};

// The one line for stderr that says why this terminal cannot show the demonstration, or
// nullopt when it can.
std::optional<std::string> terminal_problem(const TerminalFacts& facts, std::string_view program);

// Top-left corner (1-based) of a panel of `rows` lines, `width` columns: from column 82 when
// the terminal is wide enough, else below row 25 (from row 27) when it is tall enough.
struct PanelPlace {
  int row = 0;
  int column = 0;
  friend bool operator==(const PanelPlace&, const PanelPlace&) = default;
};
std::optional<PanelPlace> place_panel(TerminalSize terminal, int rows, int width);
// The sizes place_panel() needs for such a panel, in words for the operator.
std::string panel_room_needed(int rows, int width);

// Why the panel's braille characters cannot be drawn, as the end of a sentence ("which need a
// UTF-8 locale"); nullopt when they can. `codeset` is the locale's (nl_langinfo(CODESET)).
std::optional<std::string> braille_problem(const std::optional<std::string>& term,
                                           std::string_view codeset);

// The panel's colours, which look like the LCD: dark dots on a greenish glass, as curses
// colour numbers for a terminal of `colours` colours; nullopt without colours.
struct PanelColours {
  short foreground;
  short background;
  friend bool operator==(const PanelColours&, const PanelColours&) = default;
};
std::optional<PanelColours> lcd_colours(int colours);

// Columns taken by a UTF-8 line of narrow characters (braille, box drawing, ASCII).
int narrow_width(std::string_view utf8);

}  // namespace kesta
