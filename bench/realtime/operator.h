// The operator's part of a benchmark run: the CTS answer, Enter at the prompts, the viewport
// range, F1 and F2.
#pragma once

#include <string>
#include <vector>

#include "support/pty_session.h"

namespace kesta::bench {

// Abstract because there are two ways to be the operator: keys typed into the pty as a person
// types them (KeysOperator, today), and kesta's options for unattended runs once it has them
// (an operator that returns them from arguments() and types nothing). The benchmark only
// calls these, so switching is one class.
class Operator {
 public:
  virtual ~Operator() = default;
  // Added to kesta's command line.
  virtual std::vector<std::string> arguments(bool cts_used) const = 0;
  virtual void answer_cts(PtySession& kesta, bool cts_used) = 0;
  // Enter at an end-of-section prompt.
  virtual void go_on(PtySession& kesta) = 0;
  // LCD6's range, at its first question.
  virtual void answer_range(PtySession& kesta, int start, int end) = 0;
  // F1 in the scroll and wrap test: scrolling to wrapping.
  virtual void switch_mode(PtySession& kesta) = 0;
  // F2 in the scroll and wrap test.
  virtual void end(PtySession& kesta) = 0;
};

class KeysOperator final : public Operator {
 public:
  std::vector<std::string> arguments(bool) const override { return {}; }
  void answer_cts(PtySession& kesta, bool cts_used) override;
  void go_on(PtySession& kesta) override { kesta.press_enter(); }
  void answer_range(PtySession& kesta, int start, int end) override;
  void switch_mode(PtySession& kesta) override { kesta.press_f1(); }
  void end(PtySession& kesta) override { kesta.press_f2(); }
};

}  // namespace kesta::bench
