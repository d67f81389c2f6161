// A trace read in words: one entry per command line, text run and control byte, each with its
// time, the mode it was sent in, its bytes and what it does in the model, register reads with
// the reply the trace holds, and the idle stretches of the wire between them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/controller.h"
#include "sim/trace/trace_file.h"
#include "sim/trace/trace_replay.h"

namespace pl790 {

struct DecodedEntry {
  enum class Kind { kControl, kCommand, kText, kIdle };
  Kind kind = Kind::kCommand;
  Nanos at = 0;               // the time of the TX line its first byte is on; kIdle: its start
  int line = 0;               // that TX line in the trace; kIdle: 0
  bool command_mode = false;  // the mode the controller was in when the first byte came
  std::string bytes;          // as sent
  std::string words;          // what it does in the model
  bool refused = false;       // the model refused the line or could not show the text
  int lost = 0;               // bytes that found the controller's buffer full
  Nanos idle = 0;             // kIdle: how long the wire was idle
  bool held = false;          // kIdle: CTS kept the next byte back
  bool read = false;          // a register read the model took: its reply was judged
  bool differs = false;       // ... and the trace's reply is not the model's, or is missing
  std::string reply;          // the trace's reply, without its carriage return, as kept
  std::string model_reply;    // the model's
};

// What a check of the trace counts as wrong: a reply that is not the model's, a line the model
// refuses, a byte the controller lost.
inline bool judged_wrong(const DecodedEntry& e) { return e.differs || e.refused || e.lost > 0; }

using DecodedEntryFn = std::function<void(const DecodedEntry&)>;

// Plays the trace into the model (see replay_records) to learn which bytes were lost and where
// the wire was idle, and asks a second model, fed the bytes that arrived one at a time, what
// each entry does and whether it is refused. A text run ends at a carriage return, at a
// control byte and where the wire was idle for more than a byte time. `sent` gives the
// trace's records, `received` the same trace's from the start again (for the replies); each
// entry goes to `on_entry` once it is complete, and only the one at hand is kept, so that a
// trace of any length decodes in the same memory. Returns the replayed controller's counts.
Stats decode_records(const RecordSource& sent, const RecordSource& received, bool microseconds,
                     bool cts_used, const DecodedEntryFn& on_entry);

// The listing: a heading, one line per entry (refused ones marked '!'), and the counts; times
// in the trace's unit.
std::string decoded_heading(const TraceHeader& header, bool cts_used);
std::string decoded_line(const DecodedEntry& entry, bool microseconds);
std::string decoded_counts(const Stats& stats);

}  // namespace pl790
