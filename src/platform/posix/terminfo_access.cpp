#define NCURSES_NOMACROS
#include "platform/posix/terminfo_access.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace kesta {

namespace {

bool present(const char* capability) {
  // tigetstr() answers (char*)-1 for a name that is not a string capability.
  return capability != nullptr &&
         capability != reinterpret_cast<const char*>(-1);  // NOLINT(performance-no-int-to-ptr)
}

// Only a private-mode switch (xterm's \E[?1049h, \E[?47h) is an alternate screen; on other
// terminals these strings may be needed for cursor addressing and are left alone.
bool switches_screen(const char* sequence) {
  return present(sequence) && std::strstr(sequence, "\x1b[?") != nullptr;
}

int put_stdout(int c) { return std::putchar(c); }

}  // namespace

bool terminal_type_known() {
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return false;
  del_curterm(cur_term);
  return true;
}

void stay_on_primary_screen() {
  char* enter = tigetstr("smcup");
  char* leave = tigetstr("rmcup");
  if (!switches_screen(enter) || !switches_screen(leave)) return;
  // newterm() has queued enter_ca_mode already: send it, then leave the alternate screen.
  refresh();
  tputs(leave, 1, put_stdout);
  std::fflush(stdout);
  // ncurses keeps its own copy of the capability table (not the one <term.h> exposes), but
  // both point at the same characters: emptying them keeps endwin() and a later resume from
  // switching again.
  enter[0] = '\0';
  leave[0] = '\0';
  // The primary screen still shows what was there before; the first draw repaints it all.
  clearok(curscr, TRUE);
}

void put_cursor_below_screen(int row, int rows) {
  if (row < rows && cursor_address != nullptr) {
    tputs(tiparm(cursor_address, row, 0), 1, put_stdout);
  } else {
    // endwin() left the cursor at the start of the last row; the tty is cooked again.
    std::putchar('\n');
  }
  std::fflush(stdout);
}

std::string cursor_to(int row, int column) {
  if (!present(cursor_address)) return {};
  const char* sequence = tiparm(cursor_address, row, column);
  return sequence != nullptr ? sequence : "";
}

std::string colours_on(int foreground, int background) {
  std::string out;
  if (present(set_a_foreground)) {
    if (const char* s = tiparm(set_a_foreground, foreground)) out += s;
  }
  if (present(set_a_background)) {
    if (const char* s = tiparm(set_a_background, background)) out += s;
  }
  return out;
}

std::string plain_attributes() {
  std::string out;
  if (present(orig_pair)) out += orig_pair;
  if (present(exit_attribute_mode)) out += exit_attribute_mode;
  return out;
}

std::string display_reset_sequence() {
  std::string reset;
  for (const char* name : {"sgr0", "cnorm", "rmkx"}) {
    const char* value = tigetstr(name);
    if (present(value)) reset += value;
  }
  return reset;
}

}  // namespace kesta
