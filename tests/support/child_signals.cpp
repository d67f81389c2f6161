/*
 * Resets the handlers first and the mask last, so a blocked signal meets its default action when
 * released.
 */
#include "support/child_signals.h"

#include <signal.h>

namespace kesta {

void reset_signals_for_exec() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace kesta
