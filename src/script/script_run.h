// Runs the user's own commands over the link, paced by the same timed waits as the
// demonstration; a register read prints its reply as LCD3 shows it, and a read that expects a
// reply judges it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "driver/waits.h"
#include "link/controller_link.h"
#include "script/script.h"

namespace kesta {

// A read whose reply was not what the script expected (or, for `late`, that had no reply in
// time where the run goes on without it).
struct FailedRead {
  int line = 0;
  int reg = 0;
  std::string reply;
  std::string expected;
  bool late = false;
};

// One line for the user: the register, the reply and what was expected, escaped and cut.
std::string failed_read_text(const FailedRead& failed);

class ScriptRunner {
 public:
  // How long a register read waits for its reply: a few thousand times what the controller
  // takes, and as long as CTS may hold one byte back.
  static constexpr Duration kReplyTime = std::chrono::seconds(5);
  // Ended the program's way, a read without its reply in time says this.
  static constexpr const char* kNoReply = "No reply from the controller";

  // `print` takes each register read's row, as soon as its reply has come.
  ScriptRunner(ControllerLink& link, Waits& waits, std::function<void(const std::string&)> print)
      : link_(link), waits_(waits), print_(std::move(print)) {}

  // A read without its reply in time fails the command, not the program: at the prompt.
  void set_late_reply_fails_command(bool yes) { late_reply_fails_command_ = yes; }

  // Runs one command; a read that did not get what it expects gives its failure.
  std::optional<FailedRead> run(const ScriptCommand& command);
  // Runs the commands up to the first failed read, which it gives.
  std::optional<FailedRead> run(std::span<const ScriptCommand> commands);

  // The command under way, or the last one run: what a fatal error names.
  const ScriptCommand* current() const { return current_; }

 private:
  std::optional<FailedRead> read(const ScriptCommand& command);

  ControllerLink& link_;
  Waits& waits_;
  std::function<void(const std::string&)> print_;
  bool late_reply_fails_command_ = false;
  const ScriptCommand* current_ = nullptr;
};

}  // namespace kesta
