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

RunCheck::RunCheck(const Console& console, ControllerLink& link, Instant start, bool check,
                   pl790::Controller* simulated, SimulatedLine* line)
    : start_(start), sections_(console, record_, start) {
  // The label first, so that a reply is judged in the section it came in.
  link.add_observer(&sections_);
  if (!check) return;
  judge_.emplace(record_);
  // Before the judge, so that its model has not yet taken the bytes of the send looked at.
  if (simulated != nullptr && line != nullptr) {
    link.add_observer(&pictures_.emplace(record_, *judge_, *simulated, *line, start));
  }
  link.add_observer(&*judge_);
}

int RunCheck::finish(int status, const pl790::Controller* simulated) {
  if (simulated) {
    for (const pl790::Struck& s : simulated->struck()) {
      const Instant first{simulated->faults().first_byte() + s.first};
      record_.add_event(FarEndEvent{
          first - start_,
          s.given + (s.times > 1 ? " struck " + std::to_string(s.times) + " times" : " struck")});
    }
  }
  if (!judge_) return status;
  judge_->finish(status == 0);
  if (simulated && status == 0) {
    const pl790::Stats stats = simulated->stats();
    if (stats.lost > 0 || stats.malformed > 0) {
      record_.add(Difference{"simulated display",
                             std::to_string(stats.lost) + " bytes lost, " +
                                 std::to_string(stats.malformed) + " malformed",
                             "0 bytes lost, 0 malformed", record_.section(), Duration{0}, ""});
    } else if (pictures_) {
      pictures_->finish();
    }
  }
  return status == 0 && record_.failed() ? kExitCheckFailed : status;
}

}  // namespace kesta
