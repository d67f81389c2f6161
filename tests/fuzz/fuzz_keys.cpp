// The terminal's keys on any bytes: curses set up as kesta sets it up (raw, keypad, the other
// encodings of F1 and F2) decodes what a terminal sends, and each code becomes a key. The
// bytes come through a pipe, as they would from the terminal.
#define NCURSES_NOMACROS
#include <curses.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/posix/terminal_mapping.h"

namespace {

// A pipe holds this much without a reader; a terminal's keys come in far smaller pieces.
constexpr std::size_t kLargest = 4096;

int g_keys = -1;  // the pipe's write end; curses reads the other

void start_curses() {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  g_keys = fds[1];
  std::FILE* in = fdopen(fds[0], "r");
  std::FILE* out = std::fopen("/dev/null", "w");
  SCREEN* screen = newterm("xterm", out, in);
  if (screen == nullptr) std::abort();
  set_term(screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  for (const auto& [sequence, key] : kesta::other_function_key_sequences()) {
    if (key_defined(sequence) == 0) define_key(sequence, key);
  }
  nodelay(stdscr, TRUE);
  // The bytes are all in the pipe before the first is read: no sequence is cut by time.
  set_escdelay(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_keys < 0) start_curses();
  if (size > kLargest) size = kLargest;
  if (size > 0 && write(g_keys, data, size) != static_cast<ssize_t>(size)) std::abort();
  // nodelay: ERR once the pipe is empty, so that nothing is left for the next input.
  for (int code = wgetch(stdscr); code != ERR; code = wgetch(stdscr)) {
    const auto key = kesta::key_for_input(code);
    // A character key is one the screen can echo.
    if (key && key->code == kesta::KeyCode::kChar && (key->value < 32 || key->value > 126)) {
      std::abort();
    }
  }
  return 0;
}
