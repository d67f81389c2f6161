// The operator's terminal: the screen the 25 x 80 model is drawn on, and the keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace kesta {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One character cell of the PC text screen.
struct Cell {
  char ch = ' ';
  std::uint8_t foreground = 7;  // 0..15
  std::uint8_t background = 0;  // 0..7
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Row-major, [row - 1][column - 1].
using ScreenCells = std::array<std::array<Cell, kScreenColumns>, kScreenRows>;

enum class KeyCode {
  kChar,  // a printable byte in `value`
  kEnter,
  kBackspace,
  kF1,
  kF2,
  kBreak,      // Ctrl+C, the byte in raw mode or SIGINT: the PC's Ctrl+Break
  kTerminate,  // SIGTERM or SIGHUP; `value` holds the signal number
  kOther,      // any other key (Esc, Tab, an arrow, F3...): a key press, but never typed
};

struct Key {
  KeyCode code = KeyCode::kChar;
  int value = 0;
  friend bool operator==(const Key&, const Key&) = default;
  static Key character(char c) { return {KeyCode::kChar, static_cast<unsigned char>(c)}; }
};

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

// Interface to the terminal. Abstract so that tests script the keyboard and read the screen.
// The real implementation is PosixTerminal (ncurses); the test one is VirtualTerminal.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the screen model; the cursor is at (row, column), 1-based, column 1..80.
  virtual void draw(const ScreenCells& cells, int cursor_row, int cursor_column) = 0;
  // The cursor is shown only while the operator is asked to type a line.
  virtual void show_input_cursor(bool visible) = 0;
  // The next key that has been pressed, if any; never blocks.
  virtual std::optional<Key> read_key() = 0;
  // A file descriptor that becomes readable when a key arrives, or -1.
  virtual int input_fd() const { return -1; }
  // When the next scripted key is due (virtual world), kNever for a real keyboard.
  virtual Instant next_key_time() const { return kNever; }
  virtual TerminalSize size() const = 0;
  // False when there is nobody to press "any key" (no terminal on standard input).
  virtual bool interactive() const = 0;
};

}  // namespace kesta
