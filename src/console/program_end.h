// How the program ends: the exit status and a last note, thrown to main by every ending (the
// normal end, a fatal error, a break), and the statuses of the endings that are not normal.
#pragma once

#include <string>

namespace kesta {

// Unwinds to main with the exit status once the program has ended. Everything that was open
// has been closed by the time it is thrown.
struct ProgramEnd {
  int status = 0;
  std::string note;  // one more line for stderr once the terminal is restored, if any
};

inline constexpr int kExitFatal = 1;
inline constexpr int kExitBreak = 130;

}  // namespace kesta
