// What a forked child of a test does before exec, so that the program starts as from a shell.
#pragma once

namespace kesta {

// Puts every signal back to its default action and unblocks them all: dispositions and a mask
// the test process set would survive exec. Only async-signal-safe calls, for after fork().
void reset_signals_for_exec();

}  // namespace kesta
