// The prompt of kesta --prompt: script commands typed one at a time, with the line editing and
// history of libedit, each run as soon as it is entered.
#pragma once

#include "console/console.h"
#include "script/script_run.h"

namespace kesta {

// Reads commands from the terminal on standard input until Ctrl+D. A wrong command is
// explained (its column marked) and nothing of it sent. While a line is typed the link and
// the simulated controller keep moving and Ctrl+C still breaks off.
void run_prompt(ScriptRunner& runner, Console& console);

}  // namespace kesta
