// Runs the user's own commands over the link, paced by the same timed waits as the
// demonstration; a register read prints its reply as LCD3 shows it.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "driver/waits.h"
#include "link/controller_link.h"
#include "script/script.h"

namespace kesta {

class ScriptRunner {
 public:
  // How long a register read waits for its reply: a few thousand times what the controller
  // takes, and as long as CTS may hold one byte back.
  static constexpr Duration kReplyTime = std::chrono::seconds(5);

  // `print` takes each register read's row, as soon as its reply has come.
  ScriptRunner(ControllerLink& link, Waits& waits, std::function<void(const std::string&)> print)
      : link_(link), waits_(waits), print_(std::move(print)) {}

  void run(const ScriptCommand& command);
  void run(std::span<const ScriptCommand> commands) {
    for (const ScriptCommand& c : commands) run(c);
  }

 private:
  ControllerLink& link_;
  Waits& waits_;
  std::function<void(const std::string&)> print_;
};

}  // namespace kesta
