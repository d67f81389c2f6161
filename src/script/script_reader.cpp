#include <algorithm>
#include <cstdio>

#include "script/script.h"
#include "trace_format/escape.h"

namespace kesta {

bool ScriptReader::feed(std::string_view bytes) {
  while (!bytes.empty() && !stopped_) {
    if (total_ + bytes.size() > kLongestScript) {
      // What fits is still read, so that its errors come before this one.
      const std::size_t fits = kLongestScript - total_;
      feed(bytes.substr(0, fits));
      if (stopped_) break;
      add_error({line_, static_cast<int>(std::min(line_text_.size(), kLongestScriptLine)) + 1,
                 "the script goes on past " + std::to_string(kLongestScript >> 20) +
                     " MiB, more than a script can be: is it the file meant?"});
      stopped_ = true;
      break;
    }
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    total_ += part.size();
    if (!overlong_) {
      if (line_text_.size() + part.size() > kLongestScriptLine) {
        overlong_ = true;
        line_text_.clear();
        line_text_.shrink_to_fit();
        add_error({line_, static_cast<int>(kLongestScriptLine) + 1,
                   "a line longer than " + std::to_string(kLongestScriptLine) + " bytes"});
      } else {
        line_text_ += part;
      }
    }
    if (end == std::string_view::npos) break;
    ++total_;
    end_line();
    bytes.remove_prefix(end + 1);
  }
  return !stopped_;
}

void ScriptReader::finish() {
  if (!stopped_ && (!line_text_.empty() || overlong_)) end_line();
}

void ScriptReader::end_line() {
  if (!overlong_) {
    auto parsed = parse_script_line(line_text_, line_);
    if (auto* e = std::get_if<ScriptError>(&parsed)) {
      add_error(std::move(*e));
    } else if (auto& command = std::get<std::optional<ScriptCommand>>(parsed)) {
      // A script with errors runs nothing: its commands need not be kept.
      if (errors_.empty()) commands_.push_back(std::move(*command));
    }
  }
  overlong_ = false;
  line_text_.clear();
  ++line_;
}

void ScriptReader::add_error(ScriptError error) {
  commands_.clear();
  if (errors_.size() < kMostScriptErrors) errors_.push_back(std::move(error));
  if (errors_.size() >= kMostScriptErrors) stopped_ = true;
}

std::variant<std::vector<ScriptCommand>, std::vector<ScriptError>> parse_script(
    std::string_view text) {
  ScriptReader reader;
  reader.feed(text);
  reader.finish();
  if (!reader.errors().empty()) return reader.errors();
  return std::move(reader.commands());
}

std::string error_text(const ScriptError& error) {
  return std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message;
}

std::string shown_bytes(std::string_view bytes, std::size_t limit) {
  if (bytes.size() <= limit) return trace_format::escaped(bytes);
  return trace_format::escaped(bytes.substr(0, limit)) + "... (" + std::to_string(bytes.size()) +
         " bytes)";
}

namespace {
std::string time_text(int hundredths) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%02ds", hundredths / 100, hundredths % 100);
  return buf;
}
}  // namespace

std::string command_text(const ScriptCommand& command) {
  using Kind = ScriptCommand::Kind;
  switch (command.kind) {
    case Kind::kLine:
      return command.bytes.empty() ? "line" : "line " + shown_bytes(command.bytes);
    case Kind::kText:
      return "text " + shown_bytes(command.bytes);
    case Kind::kByte: {
      static constexpr const char* kNames[] = {"ETX", "EOT", "SO", "SI"};
      const char b = command.bytes.empty() ? '\0' : command.bytes[0];
      if (b == 0x03) return kNames[0];
      if (b == 0x04) return kNames[1];
      if (b == 0x0E) return kNames[2];
      if (b == 0x0F) return kNames[3];
      return "byte " + shown_bytes(command.bytes);
    }
    case Kind::kWait:
      return "wait " + time_text(command.hundredths);
    case Kind::kRead: {
      std::string text = "read " + std::to_string(command.reg);
      if (command.expect) {
        // One word, as the script writes it: its blanks escaped too.
        const std::string word =
            trace_format::escaped(*command.expect, trace_format::Spelling::kField);
        text += " expect " + word;
      }
      if (command.within != 0) text += " within " + time_text(command.within);
      return text;
    }
  }
  return {};
}

}  // namespace kesta
