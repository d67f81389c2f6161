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
// The run went to its end, but what the controller answered is not what the software PL790
// answers (--check, a script's `read N expect`): distinct from a fatal error, so that a lab's CI
// tells a board that disagrees from one that could not be reached.
inline constexpr int kExitCheckFailed = 3;
inline constexpr int kExitBreak = 130;

}  // namespace kesta
