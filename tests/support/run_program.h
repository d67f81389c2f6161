// Runs a program to its end with no terminal, and keeps what it wrote: for the tests of
// command lines, of the installed programs and of the shell completion.
#pragma once

#include <string>
#include <vector>

namespace kesta {

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit (a signal, or no program)
  std::string out;
  std::string err;
};

struct ProgramToRun {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string working_directory;  // empty: the current one
  // NAME=VALUE added to (or replacing in) the inherited environment.
  std::vector<std::string> environment;
  std::string input;  // written to its standard input, which then ends
};

ProgramRun run_program(const ProgramToRun& program);
// `argv` in the current directory and environment, with nothing on its standard input.
ProgramRun run_program(std::vector<std::string> argv);

}  // namespace kesta
