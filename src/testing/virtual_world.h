// The whole program in the test world: virtual clock, scripted keyboard, simulated line with a
// recorder at the far end, in-memory files, and a log of every send and wait.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "driver/demo.h"
#include "driver/waits.h"
#include "link/controller_link.h"
#include "platform/runtime.h"
#include "platform/simulated/simulated_line.h"
#include "testing/virtual/virtual_clock.h"
#include "testing/virtual/virtual_file_system.h"
#include "testing/virtual/virtual_terminal.h"
#include "testing/virtual/wire_recorder.h"

namespace kesta {

// One entry of the traffic log: a send operation or a wait, in program order.
struct LogEntry {
  enum class Kind { kSend, kWait };
  Kind kind;
  Instant at;
  TrafficObserver::Form form = TrafficObserver::Form::kLine;
  std::string bytes;   // kSend: what the operation puts on the wire
  int hundredths = 0;  // kWait: its length
  Instant end{0};      // kWait: when it ended
  // "line:I 0", "text:@", "byte:\x03", "wait:206" — control bytes written as <ETX>, <EOT>,
  // <SO>, <SI>, <CR>, other bytes below 32 or above 126 as <xx> in hex.
  std::string str() const;
};

class TrafficLog final : public TrafficObserver, public WaitObserver {
 public:
  void on_send(Instant at, Form form, std::string_view bytes) override;
  void on_receive(Instant, std::uint8_t) override {}
  void on_wait(Instant start, int hundredths, Instant end) override;

  const std::vector<LogEntry>& entries() const { return entries_; }
  std::vector<std::string> script() const;
  // The script from the first entry at or after `from`.
  std::vector<std::string> script_from(std::size_t from) const;
  void clear() { entries_.clear(); }

 private:
  std::vector<LogEntry> entries_;
};

// What the log says about time: the waits' lengths added up, whether each wait lasted exactly
// its length, and the time that passed outside the waits (sends held up by CTS or by a full
// transmit queue).
struct Pacing {
  int waited_hundredths = 0;
  bool waits_exact = true;
  Duration outside_waits{0};
};
Pacing pacing_of(const TrafficLog& log);

// Notes at every wait whether the PC screen held anything but blanks.
class ScreenAtWaits final : public WaitObserver {
 public:
  explicit ScreenAtWaits(const Console& console) : console_(console) {}
  void on_wait(Instant start, int hundredths, Instant end) override;
  int waits = 0;
  int waits_with_text = 0;

 private:
  const Console& console_;
};

// Makes a readable text of bytes, as LogEntry::str does.
std::string show_bytes(std::string_view bytes);

class VirtualWorld {
 public:
  // `line_fifo`: the bytes the simulated line holds, the one on the wire among them.
  explicit VirtualWorld(TimeOfDay start = {12, 0, 0, 0}, std::size_t line_fifo = 1);

  VirtualClock clock;
  VirtualTerminal terminal{clock};
  Runtime runtime{clock, terminal};
  Console console{runtime};
  WireRecorder wire;
  SimulatedLine line{clock, wire};
  ControllerLink link{console, line};
  VirtualFileSystem files;
  Waits waits{console, link};
  Demo demo{console, link, waits, files};
  TrafficLog log;

  // Runs `body`; returns how the program ended, or nullopt when `body` returned.
  std::optional<ProgramEnd> run(const std::function<void()>& body);
  // Opens the link as the driver does for `cts_used`.
  void open(bool cts_used);
  std::string row(int r) const { return console.screen().row_text(r); }
  // The row's text without trailing blanks.
  std::string trimmed_row(int r) const;
};

}  // namespace kesta
