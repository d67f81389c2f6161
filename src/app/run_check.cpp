#include "app/run_check.h"

#include "driver/demo.h"

namespace kesta {

void SectionLog::look(Instant at) {
  const int section = console_.section();
  if (section == section_) return;
  section_ = section;
  // Before LCD1 the run has no section of its own: the opening is no part of any.
  std::string label = section == 0 ? "" : std::string(section_title(section));
  record_.set_section(label);
  if (!label.empty()) reached_.push_back(SectionReached{std::move(label), at - start_});
}

RunCheck::RunCheck(const Console& console, ControllerLink& link, Instant start, bool check)
    : sections_(console, record_, start) {
  // The label first, so that a reply is judged in the section it came in.
  link.add_observer(&sections_);
  if (check) link.add_observer(&judge_.emplace(record_));
}

int RunCheck::finish(int status, const pl790::Controller* simulated) {
  if (!judge_) return status;
  judge_->finish(status == 0);
  if (simulated && status == 0) {
    const pl790::Stats stats = simulated->stats();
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
