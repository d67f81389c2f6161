#include "app/run_check.h"

namespace kesta {

namespace {

// The sections as the console numbers them (the segment of a fatal error's address).
constexpr int kScrollTestSection = 7;
constexpr int kEndingSection = 0xE;

}  // namespace

std::string section_label(int section) {
  if (section >= 1 && section <= 6) return "LCD" + std::to_string(section);
  if (section == kScrollTestSection) return "scroll and wrap test";
  if (section == kEndingSection) return "ending";
  return "";
}

void SectionLog::look(Instant at) {
  const int section = console_.section();
  if (section == section_) return;
  section_ = section;
  std::string label = section_label(section);
  record_.set_section(label);
  if (!label.empty()) reached_.push_back(SectionReached{std::move(label), at - start_});
}

RunCheck::RunCheck(const Console& console, ControllerLink& link, Instant start, bool check)
    : sections_(console, record_, start) {
  // The label first, so that a reply is judged in the section it came in.
  link.add_observer(&sections_);
  if (check) link.add_observer(&judge_.emplace(record_));
}

int RunCheck::finish(int status, const FarEnd& far) {
  if (!judge_) return status;
  judge_->finish(status == 0);
  if (far.controller && status == 0) {
    const pl790::Stats stats = far.controller->controller().stats();
    if (stats.lost > 0 || stats.malformed > 0) {
      record_.add(Difference{"simulated display",
                             std::to_string(stats.lost) + " bytes lost, " +
                                 std::to_string(stats.malformed) + " malformed",
                             "0 bytes lost, 0 malformed", record_.section(), Duration{0}, ""});
    }
  }
  return status == 0 && record_.failed() ? kExitCheckFailed : status;
}

}  // namespace kesta
