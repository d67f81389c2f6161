// A trace written back as a script for kesta --script, so that a recorded run plays back: each
// send as a line, a text or a control byte, each register request answered in the trace as a
// read, and the time the sender rested between them as a wait in hundredths.
#pragma once

#include <cstddef>
#include <string>

#include "sim/trace/trace_file.h"

namespace pl790 {

// kesta's sender in front of the wire: its transmit queue, and the line the queue hands bytes on
// to, which holds `line` bytes at most (the one on the wire among them) and takes more only once
// it is down to a refill's keep (wire::refill_keep). A send that waited for room in the queue
// has not rested.
struct Sender {
  std::size_t queue = 512;
  std::size_t line = 64;
};
// kesta's transmit queue and the simulated line's FIFO; a pty's and a network port's pace keep
// as many bytes ahead of the wire, refilled the same way.
inline constexpr Sender kKestaSender{512, 64};

// The rest between two sends is from when the first one returned (once CTS was high at its
// call, once the queue had taken its last byte, once a read had its reply) to when the next
// was called; the rest after the last send, from when the wire fell idle to the closing line,
// is the last wait. With CTS used, the model's CTS counts only where the trace's own times
// allow it.
std::string trace_script(const Trace& trace, bool cts_used, Sender sender = kKestaSender);

}  // namespace pl790
