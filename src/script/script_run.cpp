#include "script/script_run.h"

#include "sections/lcd3_using_registers.h"

namespace kesta {

void ScriptRunner::run(const ScriptCommand& command) {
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
      waits_.wait_in_all(command.hundredths);
      break;
    case ScriptCommand::Kind::kRead: {
      // The request as LCD3 makes it, and its reply read and shown the same way.
      link_.send_number_line("?", static_cast<float>(command.reg));
      print_(register_row_text(
          command.reg, link_.read_item_within(kReplyTime, "No reply from the controller")));
      break;
    }
  }
}

}  // namespace kesta
