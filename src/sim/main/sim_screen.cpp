#include "sim/main/sim_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace pl790 {

namespace {

// Columns taken by a line of narrow UTF-8 characters (braille, box drawing, ASCII).
int width_of(const std::string& utf8) {
  int width = 0;
  for (char c : utf8) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

int width_of(const std::vector<std::string>& lines) {
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, width_of(line));
  return width;
}

}  // namespace

SimScreen::SimScreen(bool live, std::string header, std::string connect)
    : live_(live && isatty(STDOUT_FILENO) == 1),
      header_(std::move(header)),
      connect_(std::move(connect)) {
  // Live, the first draw says it, below the display or below the reason there is none.
  if (!live_) std::printf("%s\n", connect_.c_str());
  std::fflush(stdout);
}

SimScreen::~SimScreen() {
  if (drawing_) std::fputs("\x1b[?25h\n", stdout);
  std::fflush(stdout);
}

bool SimScreen::fits(const std::vector<std::string>& lines) const {
  // The header, the display, a blank line and the connect line.
  return columns_ >= width_of(lines) && columns_ >= width_of(connect_) &&
         rows_ >= static_cast<int>(lines.size()) + 3;
}

void SimScreen::say_no_room(const std::vector<std::string>& lines) {
  std::printf("pl790-sim: this terminal is %d x %d; the display needs %d x %d to be drawn\n%s\n",
              columns_, rows_, width_of(lines), static_cast<int>(lines.size()) + 3,
              connect_.c_str());
}

void SimScreen::draw(const std::vector<std::string>& lines) {
  if (!live_) return;
  winsize ws{};
  const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0;
  const bool resized = !known || ws.ws_row != rows_ || ws.ws_col != columns_;
  const bool first = rows_ == 0 && columns_ == 0;
  if (known) {
    rows_ = ws.ws_row;
    columns_ = ws.ws_col;
  }
  if (!known || !fits(lines)) {
    // Said once, and again after a resize that still leaves no room; the connect line stays
    // last either way.
    if (drawing_) std::fputs("\x1b[?25h\x1b[H\x1b[2J", stdout);
    if (first || resized || drawing_) say_no_room(lines);
    drawing_ = false;
    std::fflush(stdout);
    return;
  }
  std::string out;
  if (!drawing_ || resized) out += "\x1b[?25l\x1b[H\x1b[2J";
  out += "\x1b[H" + header_ + "\x1b[K\r\n";
  for (const std::string& line : lines) out += line + "\x1b[K\r\n";
  out += "\x1b[K\r\n" + connect_ + "\x1b[K";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  drawing_ = true;
}

}  // namespace pl790
