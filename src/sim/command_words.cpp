/*
 * Puts a parsed command into words for a trace, choosing by letter and then by parameter count. A
 * count that does not fit yields a hint in brackets instead of an error, so the helpers index the
 * parameters after that check. The controller is consulted just for graphics rows, whose place
 * depends on its registers and not on the line itself.
 */
#include "sim/command_words.h"

#include <cstdio>

namespace pl790 {

namespace {

// Reads two parameters, so i + 1 must be a valid index; callers check the size first.
std::string point(const std::vector<int>& p, std::size_t i) {
  return "(" + std::to_string(p[i]) + "," + std::to_string(p[i + 1]) + ")";
}

// Starting at or past the end gives an empty string, so a bar command with a count and no bars
// still prints.
std::string list(const std::vector<int>& p, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < p.size(); ++i) s += (i > from ? "," : "") + std::to_string(p[i]);
  return s;
}

// Pads to two digits but does not cut: 5 gives "05h", and the parser's largest value gives
// "FFFFh", well within the buffer.
std::string hex(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02Xh", v);
  return buf;
}

std::string init_words(bool slash, int n) {
  switch (n) {
    case 0:
      return "reset: all cleared, modes and registers as at power-on";
    case 1:
      return "clear text and graphics";
    case 2:
      return slash ? "display blanked" : "display on";
    case 3:
      return slash ? "text hidden" : "text shown";
    case 4:
      return "clear graphics";
    case 5:
      return "clear text";
    case 6:
      return slash ? "graphics hidden" : "graphics shown";
    default:
      return "initialise " + std::to_string(n) + " (no such function)";
  }
}

// The parameters run left, top, right, bottom, so columns come from the first and third and rows
// from the second and fourth.
std::string window_words(const std::vector<int>& p) {
  if (p.size() != 4) return "text window (needs four numbers)";
  return "text window: columns " + std::to_string(p[0]) + " to " + std::to_string(p[2]) +
         ", rows " + std::to_string(p[1]) + " to " + std::to_string(p[3]);
}

std::string box_words(bool slash, const std::vector<int>& p) {
  if (p.size() != 4) return "box (needs four numbers)";
  return std::string(slash ? "filled box" : "box outline") + " from " + point(p, 0) + " to " +
         point(p, 2);
}

std::string viewport_words(bool slash, const std::vector<int>& p) {
  // The slash is tested first because it selects viewport 0 whatever number follows.
  if (slash) return "viewport 0 (the full window)";
  if (p.size() == 1) return "viewport " + std::to_string(p[0]);
  return "viewport (needs its number)";
}

// G 0,ROW,COLUMN moves the origin; G N,... writes N bytes on the row the registers point at.
std::string graphics_words(const std::vector<int>& p, const Controller& before) {
  const std::size_t n = p.size();
  // A leading zero marks the origin form, so "G 0,20,5" reads as row 20, column 5. With another
  // parameter count the zero falls through to the hint below.
  if (n == 3 && p[0] == 0) {
    return "graphics origin at row " + std::to_string(p[1]) + ", column " + std::to_string(p[2]);
  }
  if (n == 0 || p[0] == 0) return "graphics (needs a count)";
  // Must be read before the line is executed, since execution counts the row as written. With the
  // origin at row 20 and 3 rows done, this gives row 23.
  return "graphics row " +
         std::to_string(before.reg(reg::kOriginRow) + before.reg(reg::kRowsWritten)) +
         " from column " + std::to_string(before.reg(reg::kOriginColumn)) + ": " +
         std::to_string(p[0]) + " bytes";
}

}  // namespace

// Carriage return is not named here, although the controller acts on it too; callers must expect
// nullptr for it.
const char* control_name(std::uint8_t byte) {
  switch (byte) {
    case kEtx:
      return "ETX";
    case kEot:
      return "EOT";
    case kSo:
      return "SO";
    case kSi:
      return "SI";
    default:
      return nullptr;
  }
}

std::string command_words(const Command& c, const Controller& before) {
  const auto& p = c.params;
  const std::size_t n = p.size();
  switch (c.letter) {
    case 'I':
      return n == 1 ? init_words(c.slash, p[0]) : "initialise (needs one number)";
    case 'W':
      return window_words(p);
    case 'B':
      return box_words(c.slash, p);
    case 'H':
      // For "H 3,10,20,30" the count is printed first and the list starts at index 1: "3 bars
      // 10,20,30".
      if (n >= 1)
        return "bar graph in the last box: " + std::to_string(p[0]) + " bars " + list(p, 1);
      return "bar graph (needs its bars)";
    case 'F':
      if (n >= 1) return "large-font cell " + std::to_string(p[0]) + " loaded";
      return "large-font cell (needs its number and eight rows)";
    case 'L':
      return c.slash ? "large text off" : "large text on";
    case 'C':
      if (n == 2)
        return "cursor to row " + std::to_string(p[0]) + ", column " + std::to_string(p[1]);
      return "cursor (needs row and column)";
    case 'M':
      if (n == 2) return "register " + std::to_string(p[0]) + " set to " + hex(p[1]);
      return "register write (needs register and value)";
    case '?':
      if (n == 1) return "read register " + std::to_string(p[0]);
      return "register read (needs the register)";
    case 'V':
      return viewport_words(c.slash, p);
    case 'G':
      return graphics_words(p, before);
    default:
      return std::string("command ") + (c.slash ? "/" : "") + c.letter + " (no such command)";
  }
}

}  // namespace pl790
