#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/child_signals.h"

namespace kesta {

ProgramRun run_program(const ProgramToRun& program) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) return {};
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    // As a shell starts it: SIGPIPE ignored here below must not reach the program.
    reset_signals_for_exec();
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!program.working_directory.empty() && chdir(program.working_directory.c_str()) != 0) {
      _exit(127);
    }
    for (const std::string& setting : program.environment) {
      const auto eq = setting.find('=');
      setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    for (const std::string& a : program.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Standard input is written as the output is read, so that neither side waits on a full pipe.
  std::size_t written = 0;
  if (program.input.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    signal(SIGPIPE, SIG_IGN);  // a program that stops reading early fails the write instead
  }
  ProgramRun run;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {in[1], POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
    char buffer[4096];
    if (fds[0].revents) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n > 0) run.out.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) out_open = false;
    }
    if (fds[1].revents) {
      const ssize_t n = read(err[0], buffer, sizeof buffer);
      if (n > 0) run.err.append(buffer, static_cast<std::size_t>(n));
      if (n <= 0) err_open = false;
    }
    if (fds[2].revents) {
      const ssize_t n =
          write(in[1], program.input.data() + written, program.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n <= 0 || written == program.input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

ProgramRun run_program(std::vector<std::string> argv) {
  ProgramToRun program;
  program.argv = std::move(argv);
  return run_program(program);
}

}  // namespace kesta
