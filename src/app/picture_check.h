// With --check and the software PL790 at the far end: the far end's picture compared with the
// judge's model whenever both have taken the same bytes and done them, and at the end of the
// run. A byte changed on its way (a bit flipped in a text byte) draws something else, and no
// count and no reply says so.
#pragma once

#include <cstdint>
#include <string_view>

#include "judge/check_record.h"
#include "judge/judge.h"
#include "link/controller_link.h"
#include "platform/simulated/simulated_line.h"
#include "sim/controller.h"

namespace kesta {

class PictureCheck final : public TrafficObserver {
 public:
  // `far` is the controller at the end of `line`.
  PictureCheck(CheckRecord& record, Judge& judge, pl790::Controller& far, SimulatedLine& line,
               Instant start)
      : record_(record), judge_(judge), far_(far), line_(line), start_(start) {}

  // At a send, before the judge's model takes its bytes: compared if the far end has changed
  // since the last comparison and both stand still.
  void on_send(Instant at, Form, std::string_view) override;
  void on_receive(Instant, std::uint8_t) override {}
  // At the end of a run that went to its end, once both have done all they were sent.
  void finish();

 private:
  // True once compared; false while either is still at work.
  bool compare(Instant at);

  CheckRecord& record_;
  Judge& judge_;
  pl790::Controller& far_;
  SimulatedLine& line_;
  Instant start_;
  std::uint64_t compared_revision_ = ~std::uint64_t{0};
  bool differed_ = false;  // the first difference is told: the picture stays different after
};

}  // namespace kesta
