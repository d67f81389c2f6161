// The least lateness a program can have at the end of a timed wait on this machine: a thread
// that sleeps on an absolute timer, as kesta does, with the least timer slack, and does nothing
// else. Its lateness is the kernel's and the machine's own; kesta's waits cannot beat it.
#pragma once

#include <chrono>

#include "realtime/measures.h"

namespace kesta::bench {

// Sleeps `count` times for `each` on a timerfd set to the absolute end, in ppoll() as kesta
// sleeps, and returns how late each sleep ended.
WaitErrors timer_floor(std::chrono::nanoseconds each, int count);

}  // namespace kesta::bench
