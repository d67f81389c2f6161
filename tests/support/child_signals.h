// What a forked child of a test does before exec, so that the program starts as from a shell;
// and the child a started program has started in its turn.
#pragma once

#include <sys/types.h>

namespace kesta {

// Puts every signal back to its default action and unblocks them all: dispositions and a mask
// the test process set would survive exec. Only async-signal-safe calls, for after fork().
void reset_signals_for_exec();

// The first child of the process `pid` (the program a shell or a tracer runs), or -1.
pid_t first_child(pid_t pid);

}  // namespace kesta
