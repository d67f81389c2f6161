// A trace written back as a script for kesta --script, so that a recorded run plays back: each
// send as a line, a text or a control byte, each register request answered in the trace as a
// read, and the time the sender rested between them as a wait in hundredths.
#pragma once

#include <cstddef>
#include <string>

#include "sim/trace/trace_file.h"

namespace pl790 {

// How far the sender runs ahead of the wire, in bytes: a byte is taken once the one this far
// ahead of it has started on the wire. For kesta's transmit queue of 512 and the simulated
// line's FIFO of 64 (the byte on the wire one of them). A send that waited for room has not
// rested.
inline constexpr std::size_t kSenderAhead = 512 + 64 - 1;

// The rest between two sends is from when the first one returned (once CTS was high at its
// call, once the queue had room for its last byte, once a read had its reply) to when the next
// was called. With CTS used, the model's CTS counts only where the trace's own times allow it.
std::string trace_script(const Trace& trace, bool cts_used, std::size_t ahead = kSenderAhead);

}  // namespace pl790
