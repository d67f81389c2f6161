// What a run keeps for its verdict: the sections it reached and when, told to the check record
// as labels, and with --check the judge beside the link. Made afresh for every run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/picture_check.h"
#include "console/console.h"
#include "judge/check_record.h"
#include "judge/judge.h"
#include "judge/run_report.h"
#include "link/controller_link.h"
#include "sim/controller.h"

namespace kesta {

// Notes the section under way at every send and every byte received: a section is reached
// when it first uses the link.
class SectionLog final : public TrafficObserver {
 public:
  SectionLog(const Console& console, CheckRecord& record, Instant start)
      : console_(console), record_(record), start_(start) {}
  void on_send(Instant at, Form, std::string_view) override { look(at); }
  void on_receive(Instant at, std::uint8_t) override { look(at); }
  const std::vector<SectionReached>& reached() const { return reached_; }

 private:
  void look(Instant at);

  const Console& console_;
  CheckRecord& record_;
  Instant start_;
  int section_ = -1;
  std::vector<SectionReached> reached_;
};

class RunCheck {
 public:
  // Watches `link`; judges it when `check` is set, and then, with the software PL790
  // (`simulated`) at the far end of `line`, both outliving the check, its picture too.
  RunCheck(const Console& console, ControllerLink& link, Instant start, bool check,
           pl790::Controller* simulated = nullptr, SimulatedLine* line = nullptr);
  RunCheck(const RunCheck&) = delete;
  RunCheck& operator=(const RunCheck&) = delete;

  // Once the run has ended with `status`: with the software PL790 at the far end
  // (`simulated`), the faults that struck it; what the judge still owed; and the bytes its
  // display lost or refused join the record. Returns the status the run ends with:
  // kExitCheckFailed for a run that went to its end and failed the check.
  int finish(int status, const pl790::Controller* simulated);

  bool checking() const { return judge_.has_value(); }
  CheckRecord& record() { return record_; }
  const CheckRecord& record() const { return record_; }
  const SectionLog& sections() const { return sections_; }

 private:
  CheckRecord record_;
  Instant start_;
  SectionLog sections_;
  std::optional<Judge> judge_;
  std::optional<PictureCheck> pictures_;
};

}  // namespace kesta
