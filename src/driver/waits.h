// The three timed waits that pace all controller traffic.
#pragma once

#include <vector>

#include "console/step_context.h"
#include "link/controller_link.h"
#include "platform/clock.h"

namespace kesta {

// The end time of a wait: its hour is not reduced modulo 24 and can be 24.
struct WaitTarget {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  friend bool operator==(const WaitTarget&, const WaitTarget&) = default;
};

// The end time `n` + 6 hundredths after `start`, with the carries worked field by field.
WaitTarget wait_target(TimeOfDay start, int n);

// Sees every wait: the tests' record of the pacing.
class WaitObserver {
 public:
  virtual ~WaitObserver() = default;
  virtual void on_wait(Instant start, int hundredths, Instant end) = 0;
};

// pause_long, pause_mid and pause_short: 206, 126 and 66 hundredths. A wait reads the time
// of day once; its readings after that are that time advanced on the monotonic clock, so a
// clock set back or forward during a wait neither stretches nor cuts it, and a wait resumed
// after a key's action ends at the first poll at or past its end time, whatever midnight or
// the minute did meanwhile. Every poll is a step boundary, and the wait sleeps between polls.
class Waits {
 public:
  // The waits without CTS are made or not as `link` was opened.
  Waits(StepContext& steps, const ControllerLink& link) : steps_(steps), link_(link) {}

  void add_observer(WaitObserver* observer) { observers_.push_back(observer); }

  void pause_long() { wait_hundredths(200); }
  void pause_mid() { wait_hundredths(120); }
  void pause_short() { wait_hundredths(60); }
  // A wait of `hundredths` in all, made as the pauses are (whose lengths include the 6).
  void wait_in_all(int hundredths) { wait_hundredths(hundredths - 6); }
  // The same for a wait of the user's own, which may last an hour: Ctrl+C ends it at once,
  // where the demonstration's pauses leave it for the next send.
  void breakable_wait_in_all(int hundredths) { wait_hundredths(hundredths - 6, true); }
  // The waits a controller without CTS flow control needs: made only when the link was
  // opened without CTS.
  void pause_long_if_no_cts() {
    if (!link_.cts_used()) pause_long();
  }
  void pause_mid_if_no_cts() {
    if (!link_.cts_used()) pause_mid();
  }
  void pause_short_if_no_cts() {
    if (!link_.cts_used()) pause_short();
  }

 private:
  void wait_hundredths(int n, bool breakable = false);

  StepContext& steps_;
  const ControllerLink& link_;
  std::vector<WaitObserver*> observers_;
};

}  // namespace kesta
