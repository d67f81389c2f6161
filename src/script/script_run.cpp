#include "script/script_run.h"

#include "sections/lcd3_using_registers.h"

namespace kesta {

namespace {
// A row printed for a read at most, before it is cut: twice a real row.
constexpr std::size_t kLongestRow = 160;
}  // namespace

std::string failed_read_text(const FailedRead& failed) {
  const std::string reg = "register " + std::to_string(failed.reg);
  if (failed.late) return reg + ": no reply in time";
  // As the check says a difference.
  return reg + ": the controller replied " +
         (failed.reply.empty() ? "nothing" : shown_bytes(failed.reply)) + ", expected " +
         shown_bytes(failed.expected);
}

std::optional<FailedRead> ScriptRunner::run(std::span<const ScriptCommand> commands) {
  for (const ScriptCommand& c : commands) {
    if (auto failed = run(c)) return failed;
  }
  return std::nullopt;
}

std::optional<FailedRead> ScriptRunner::run(const ScriptCommand& command) {
  current_ = &command;
  switch (command.kind) {
    case ScriptCommand::Kind::kLine:
      link_.send_line(command.bytes);
      break;
    case ScriptCommand::Kind::kText:
      link_.send_text(command.bytes);
      break;
    case ScriptCommand::Kind::kByte:
      link_.send_byte(static_cast<std::uint8_t>(command.bytes.at(0)));
      break;
    case ScriptCommand::Kind::kWait:
      waits_.breakable_wait_in_all(command.hundredths);
      break;
    case ScriptCommand::Kind::kRead:
      return read(command);
  }
  return std::nullopt;
}

std::optional<FailedRead> ScriptRunner::read(const ScriptCommand& command) {
  const Duration time =
      command.within != 0 ? command.within * std::chrono::milliseconds(10) : kReplyTime;
  // The request as LCD3 makes it, and its reply read and shown the same way.
  link_.send_number_line("?", static_cast<float>(command.reg));
  std::string reply;
  if (late_reply_fails_command_) {
    auto item = link_.try_read_item_within(time);
    if (!item) return FailedRead{command.line, command.reg, {}, command.expect.value_or(""), true};
    reply = std::move(*item);
  } else {
    reply = link_.read_item_within(time, kNoReply);
  }
  // Bytes from the far end reach the user's terminal escaped, and a flood of them cut.
  print_(shown_bytes(register_row_text(command.reg, reply), kLongestRow));
  if (command.expect && reply != *command.expect) {
    return FailedRead{command.line, command.reg, reply, *command.expect, false};
  }
  return std::nullopt;
}

}  // namespace kesta
