/*
 * Types the operator's answers into kesta's pty; the range's end is sent only once "End Value" has
 * appeared, and an exception ends a fruitless wait.
 */
#include "realtime/operator.h"

#include <stdexcept>

namespace kesta::bench {

void KeysOperator::answer_cts(PtySession& kesta, bool cts_used) {
  kesta.type(cts_used ? "y" : "n");
  kesta.press_enter();
}

void KeysOperator::answer_range(PtySession& kesta, int start, int end) {
  kesta.type(std::to_string(start));
  kesta.press_enter();
  if (!kesta.wait_for_text("End Value")) throw std::runtime_error("no End Value question");
  kesta.type(std::to_string(end));
  kesta.press_enter();
}

}  // namespace kesta::bench
