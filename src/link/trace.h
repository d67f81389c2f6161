// The trace file: a header, then the send operations, each stamped when it is called, and the
// received bytes, stamped when they arrive, in seconds since the link was opened. A command
// line has a line of its own; bytes and texts that no wait separates share one, stamped at
// the first (the scroll test sends a byte at a time: 16 bytes of trace a byte otherwise).
//
//   # kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us bytes=runs 2026-12-24T09:00:00Z
//   0.000000 TX \[030d]
//   0.001042 TX I 0\x0d
//   0.012500 RX 007\x0d
//   2.061187 TX \[030d]
//   2.413306 END 0
//
// The header holds the program and its version, the port (its blanks written as \x20), the
// speed and the character frame, the CTS answer, the unit of the stamps (microseconds: six
// decimals; a trace without time= has milliseconds, three decimals), the bytes' spelling
// (bytes=runs: unprintable bytes in a row as one \[...], two hex digits a byte; a trace without
// it has \xHH for each) and the date and time (UTC) of the opening;
// it is written when the link opens, so a run that never opened the link leaves the file
// empty. A repeated run opens the link again on the same time line: no second header.
//
// The bytes, stamps and header are written as trace_format/ says, the leaf the readers share.
// Received bytes share an RX line while each arrives within kRxGap of
// the one before and nothing is sent in between; the line is stamped at its first byte. So a
// reply read back-to-back off the wire is one line, and a byte that comes later is not.
//
// The closing line, END and kesta's exit status, says the run is over: a reader following the
// file stops there, and a trace without it was cut short (a crash, a kill, a full disk).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/controller_link.h"
#include "platform/runtime.h"
#include "trace_format/stamp.h"

namespace kesta {

// Who writes the trace and which port it is about: the header's first fields.
struct TraceSource {
  std::string program;
  std::string version;
  std::string port;
};

// The header line without its line end, for a link opened with `open_string` at `opened`.
std::string trace_header(const TraceSource& source, std::string_view open_string,
                         std::chrono::system_clock::time_point opened);

// Lines are gathered in memory and written out together, so that a busy link does not cost a
// write per byte, yet a reader following the file sees them soon: never more than kWriteEvery
// after the last write. The writes ride on rounds of the wait that come anyway (a refill of the
// line, a send, a key), just before the sleep, so never between a wait's end and the send that
// follows it nor before a refill's write. A round writes when the next one comes too late to
// keep that bound, so a line refilled every 50 ms is written at every third refill, about seven
// times a second (a follower still sees a line within a fifth of a second), whatever the refills'
// phase; only when no round comes at all (the wait's next is its end far off, or input) is the
// write made before a sleep that has no other reason to end soon. The trace never wakes the wait to
// write. flush() writes everything at once: at the prompts and on every way out.
class TraceWriter final : public TrafficObserver, public Service {
 public:
  static constexpr Duration kWriteEvery = std::chrono::milliseconds(150);
  // About two byte times at 9600 bit/s.
  static constexpr Duration kRxGap = std::chrono::milliseconds(2);
  // Received bytes on one line at most: far more than a reply, and a far end that never
  // pauses still makes lines that end.
  static constexpr std::size_t kRxLineBytes = 4096;
  // Sent bytes that join one line at most; a single send longer than that stands alone.
  static constexpr std::size_t kTxLineBytes = 4096;
  // Sends at most this far apart may share a line: less than a byte's time on the wire at
  // 9600 bit/s (1.04 ms), so each comes before the wire is done with the bytes before it.
  static constexpr Duration kJoinGap = std::chrono::milliseconds(1);
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // Writes to `file` (not owned). `wall_clock` dates the header.
  TraceWriter(
      std::FILE* file, TraceSource source,
      WallClock wall_clock = [] { return std::chrono::system_clock::now(); });
  ~TraceWriter() override;
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void on_open(Instant at, std::string_view open_string) override;
  void on_send(Instant at, Form form, std::string_view bytes) override;
  void on_receive(Instant at, std::uint8_t byte) override;

  void service(Instant now) override;
  std::optional<Instant> before_sleep(Instant now, Instant next_round) override;
  Instant next_deadline() override;
  bool deadline_is_soft() const override { return true; }

  // Writes out every line, the RX line still gathering included.
  void flush();
  // Writes the closing line at `at` with the program's exit `status`, and everything before it,
  // at once; nothing is traced after it. A link that never opened leaves the file empty.
  void close(Instant at, int status);
  // Why writing failed (a full disk, a closed pipe); nothing is written after that.
  const std::optional<std::string>& failed() const { return failure_; }

 private:
  // The last TX line while a send may still join it: when its first and last sends came.
  // Its bytes are tx_bytes_.
  struct TxLine {
    Instant first;
    Instant last;
  };
  struct RxLine {
    Instant first;
    Instant last;
    std::string bytes;
  };

  // `direction` is TX, RX or END.
  void add_line(Instant at, std::string_view direction, std::string_view bytes);
  void end_rx_line();
  // Gathers the open TX line, if any: no send joins it after that.
  void end_tx_line();
  // Writes what is gathered unless `next_round` still comes within kWriteEvery of the last
  // write.
  void write_if_due(Instant now, Instant next_round);
  void write_out();
  void gather(std::string_view text);
  // Where a line of at most `size` chars is made: after what is gathered.
  char* room_for(std::size_t size);

  std::FILE* file_;
  TraceSource source_;
  WallClock wall_clock_;
  bool opened_ = false;
  bool closed_ = false;
  Instant origin_{0};
  Instant last_write_{0};
  // The lines gathered: the first gathered_ chars of pending_, which keeps its size between
  // writes, so a line costs no allocation.
  std::vector<char> pending_;
  std::size_t gathered_ = 0;
  trace_format::StampWriter stamps_;
  std::optional<TxLine> tx_;
  std::string tx_bytes_;  // keeps its room between lines
  bool slept_ = true;     // the wait slept since the last send
  std::optional<RxLine> rx_;
  std::optional<std::string> failure_;
};

}  // namespace kesta
