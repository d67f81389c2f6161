// The ways the program ends: the normal end, the fatal error ending and a break, each closing
// whatever is open before it unwinds to main.
#include <cstdio>

#include "console/console.h"

namespace kesta {

namespace {
// Long enough for the operator to see the message before a key can end the program.
constexpr Duration kBriefPause = std::chrono::milliseconds(250);
}  // namespace

void Console::close_all() {
  // Newest first: a picture file before the link.
  while (!open_.empty()) {
    OpenResource* r = open_.back();
    open_.pop_back();
    r->close_resource();
  }
}

void Console::end_program() {
  step_boundary();
  ending_ = true;
  close_all();
  flush();
  throw ProgramEnd{0, {}};
}

std::string Console::fatal_address() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", section_ & 0xFFFF, step_ & 0xFFFF);
  return buf;
}

void Console::end_fatally(std::string_view message, std::string note) {
  if (ending_) throw ProgramEnd{kExitFatal, std::move(note)};
  ending_ = true;
  fatal_message_ = message;
  screen_.end_line();
  screen_.write_text(std::string(message) + " in " + "module " + "KESTA   " + " at address " +
                     fatal_address());
  screen_.end_line();
  close_all();
  return_to_system(kExitFatal, std::move(note));
}

void Console::return_to_system(int status, std::string note) {
  ending_note_ = note;
  screen_.end_line();
  screen_.write_text(kHitAnyKey);
  flush();
  if (runtime_.terminal().interactive()) {
    const Instant until = runtime_.now() + kBriefPause;
    runtime_.wait_until(until, [] { return false; });
    // A break from before the message is no answer to it.
    type_ahead_.clear();
    break_pending_ = false;
    runtime_.wait_until(kNever, [this] { return !type_ahead_.empty() || break_pending_; });
  }
  screen_.end_line();
  flush();
  throw ProgramEnd{status, std::move(note)};
}

}  // namespace kesta
