// kesta's script reader on any bytes; and, where the bytes are a trace, the script pl790-sim
// writes of it must read back with every byte the trace sent, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "script/script.h"
#include "sim/trace/trace_file.h"
#include "sim/trace/trace_script.h"
#include "testing/sim/whole_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Read in two pieces split where the first byte says, as a pipe may give them: the same
  // script as read whole.
  const auto whole = kesta::parse_script(text);
  kesta::ScriptReader reader;
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  if (reader.feed(text.substr(0, split))) reader.feed(text.substr(split));
  reader.finish();
  if (const auto* commands = std::get_if<std::vector<kesta::ScriptCommand>>(&whole)) {
    if (!reader.errors().empty() || reader.commands() != *commands) std::abort();
    for (const kesta::ScriptCommand& c : *commands) {
      // What a message shows of a command reads back as that command.
      if (c.kind == kesta::ScriptCommand::Kind::kRead && c.expect.value_or("").size() <= 64) {
        auto again = kesta::parse_script_line(kesta::command_text(c), c.line);
        const auto* back = std::get_if<std::optional<kesta::ScriptCommand>>(&again);
        if (back == nullptr || !*back || (*back)->reg != c.reg || (*back)->expect != c.expect ||
            (*back)->within != c.within) {
          std::abort();
        }
      }
    }
  } else if (reader.errors() != std::get<std::vector<kesta::ScriptError>>(whole)) {
    std::abort();
  }
  const auto trace = pl790::parse_trace(text);
  if (const auto* t = std::get_if<pl790::Trace>(&trace)) {
    std::string sent;
    for (const pl790::TraceRecord& r : t->records) {
      if (r.direction == pl790::TraceRecord::Direction::kTx) sent += r.bytes;
    }
    const auto script = kesta::parse_script(pl790::trace_script(*t, t->header.cts_used));
    const auto* commands = std::get_if<std::vector<kesta::ScriptCommand>>(&script);
    if (commands == nullptr) std::abort();
    std::string played;
    for (const kesta::ScriptCommand& c : *commands) {
      using Kind = kesta::ScriptCommand::Kind;
      if (c.kind == Kind::kLine) played += c.bytes + "\r";
      if (c.kind == Kind::kText || c.kind == Kind::kByte) played += c.bytes;
      if (c.kind == Kind::kRead) played += "? " + std::to_string(c.reg) + " \r";
    }
    if (played != sent) std::abort();
  }
  return 0;
}
