#define NCURSES_NOMACROS
#include "platform/posix/terminal_mapping.h"

#include <curses.h>

#include <algorithm>
#include <array>

namespace kesta {

namespace {

// The panel keeps one blank column or row between itself and the 80 x 25 screen.
constexpr int kPanelGap = 1;

}  // namespace

std::optional<Key> key_for_input(int code) {
  switch (code) {
    case KEY_F(1):
      return Key{KeyCode::kF1};
    case KEY_F(2):
      return Key{KeyCode::kF2};
    case '\r':
    case '\n':
    case KEY_ENTER:
      return Key{KeyCode::kEnter};
    case KEY_BACKSPACE:
    case 127:
    case 8:
      return Key{KeyCode::kBackspace};
    case 3:
      return Key{KeyCode::kBreak};
    case KEY_RESIZE:  // the window, not a key
      return std::nullopt;
    default:
      if (code >= 32 && code <= 126) return Key::character(static_cast<char>(code));
      return Key{KeyCode::kOther};
  }
}

std::span<const KeySequence> other_function_key_sequences() {
  // PuTTY by default (ESC [ 11 ~), the Linux console (ESC [ [ A) and xterm's own (ESC O P).
  static constexpr KeySequence kSequences[] = {
      {"\x1b[11~", KEY_F(1)}, {"\x1b[12~", KEY_F(2)}, {"\x1b[[A", KEY_F(1)},
      {"\x1b[[B", KEY_F(2)},  {"\x1bOP", KEY_F(1)},   {"\x1bOQ", KEY_F(2)}};
  return kSequences;
}

char shown_char(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  if (byte >= 32 && byte <= 126) return ch;
  return byte == 0 ? ' ' : '?';
}

CellStyle style_for(const Cell& cell, ColourDepth depth) {
  // The PC orders its colours blue-green-red; curses red-green-blue.
  static constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                         COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                         COLOR_YELLOW, COLOR_WHITE};
  const bool bright = cell.foreground >= 8;
  const short base = kCursesColour[cell.foreground & 7];
  const short background = kCursesColour[cell.background & 7];
  switch (depth) {
    case ColourDepth::kSixteen:
      return CellStyle{static_cast<short>(bright ? base + 8 : base), background, false};
    case ColourDepth::kEight:
      return CellStyle{base, background, bright};
    case ColourDepth::kNone:
      break;
  }
  return CellStyle{-1, -1, bright};
}

std::optional<std::string> terminal_problem(const TerminalFacts& facts, std::string_view program) {
  const std::string prefix = std::string(program) + ": ";
  if (!facts.input_is_terminal || !facts.output_is_terminal) {
    return prefix + "standard input and output must be a terminal";
  }
  if (!facts.term || facts.term->empty()) {
    return prefix + "TERM is not set; set it to this terminal's type (for example xterm)";
  }
  if (*facts.term == "dumb") {
    return prefix + "a 'dumb' terminal cannot show the demonstration; set TERM (for example xterm)";
  }
  if (facts.size.columns < kScreenColumns || facts.size.rows < kScreenRows) {
    return prefix + "the terminal is " + std::to_string(facts.size.columns) + " x " +
           std::to_string(facts.size.rows) + "; the demonstration needs at least " +
           std::to_string(kScreenColumns) + " x " + std::to_string(kScreenRows);
  }
  return std::nullopt;
}

std::optional<PanelPlace> place_panel(TerminalSize terminal, int rows, int width) {
  const int right_column = kScreenColumns + kPanelGap + 1;
  if (terminal.columns >= right_column - 1 + width && terminal.rows >= rows) {
    return PanelPlace{1, right_column};
  }
  const int below_row = kScreenRows + kPanelGap + 1;
  if (terminal.rows >= below_row - 1 + rows && terminal.columns >= width) {
    return PanelPlace{below_row, 1};
  }
  return std::nullopt;
}

std::string panel_room_needed(int rows, int width) {
  const int beside = kScreenColumns + kPanelGap + width;
  const int below = kScreenRows + kPanelGap + rows;
  return std::to_string(beside) + " columns and " + std::to_string(std::max(rows, kScreenRows)) +
         " rows, or " + std::to_string(below) + " rows and " +
         std::to_string(std::max(width, kScreenColumns)) + " columns";
}

std::optional<std::string> braille_problem(const std::optional<std::string>& term,
                                           std::string_view codeset) {
  // LC_ALL wins over every other setting, so it is the fix that always works.
  if (codeset != "UTF-8") {
    return "which need a UTF-8 locale (LC_ALL=C.UTF-8 before the command, or LANG=C.UTF-8 in "
           "the shell's profile)";
  }
  // The Linux console's fonts have 512 glyphs at most, and braille is not among them.
  if (term && (*term == "linux" || term->starts_with("linux-"))) {
    return "which the Linux console (TERM=" + *term + ") cannot show";
  }
  return std::nullopt;
}

std::optional<PanelColours> lcd_colours(int colours) {
  // In the 256-colour palette: 235 (#262626) on 150 (#afd787), near the pictures' colours.
  if (colours >= 256) return PanelColours{235, 150};
  if (colours >= 8) return PanelColours{0, 2};  // black on green
  return std::nullopt;
}

int narrow_width(std::string_view utf8) {
  int width = 0;
  for (char c : utf8) {
    // Every byte but a continuation byte (10xxxxxx) starts a character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

}  // namespace kesta
