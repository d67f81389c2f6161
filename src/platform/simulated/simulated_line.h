// A serial line that exists only in the program: ten bit-times per byte at 9600 bit/s on the
// program's clock, with the far end behind the Peer interface.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace kesta {

// What the far end can do to the line.
class LineEnd {
 public:
  virtual ~LineEnd() = default;
  // Sends a byte towards the PC; it arrives one byte time after the previous one has.
  virtual void transmit(std::uint8_t byte, bool line_error = false) = 0;
  // The same for a byte that was ready to go at `ready`, which may have passed when the far
  // end is looked at late: on the line's own time it left then, or once the one before it
  // had.
  virtual void transmit_from(Instant ready, std::uint8_t byte) = 0;
  virtual void set_cts(bool high) = 0;
  // Closes the line from the far end, as a cable pulled out: the PC finds the device gone.
  virtual void hang_up() = 0;
  virtual bool dtr() const = 0;
  virtual bool rts() const = 0;
};

// The far end of a simulated line: a recorder, scripted replies, or the software PL790.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void attach(LineEnd& line) { (void)line; }
  // A byte from the PC has arrived completely at `at`. The line has brought the far end up
  // to `at` first, and may tell it later than `at`.
  virtual void on_byte(std::uint8_t byte, Instant at) = 0;
  // Time has moved on to `now`.
  virtual void advance(Instant now) { (void)now; }
  // When the far end next changes something by itself that the PC must see then.
  virtual Instant next_event() { return kNever; }
};

// A modem-control line change seen on the simulated port.
struct LineChange {
  Instant at;
  bool dtr;
  bool rts;
};

// A 16750's transmit FIFO, which keeps to CTS by itself between bytes.
inline constexpr std::size_t kFlowControlledFifoBytes = 64;

// The line's transmitter holds `fifo_bytes` bytes: the one on the wire and those waiting
// behind it, which follow it back to back on the line's own time, however late the program
// looks. One byte (the default, as a UART without a FIFO) lets tests see each byte's own
// timing; kFifoBytes lets a program that runs in real time look only every few bytes.
// A transmitter that `can_stop_for_cts`, as a 16750's with automatic flow control, starts no
// byte while CTS is low once the program keeps to CTS: what it holds waits on the line, and
// the far end never receives more than the byte already on the wire when CTS fell. Both
// directions keep the wire's time through WirePace, CTS between bytes through start_when_cts.
class SimulatedLine final : public SerialDevice, public LineEnd {
 public:
  SimulatedLine(Clock& clock, Peer& peer, std::size_t fifo_bytes = 1,
                bool can_stop_for_cts = false);

  // SerialDevice
  std::optional<std::string> open(const OpenWait& wait) override;
  std::optional<std::string> open();
  void close() override;
  bool cts() override;
  void set_dtr(bool high);
  void set_rts(bool high);
  void keep_to_cts(bool on) override { stops_for_cts_ = can_stop_for_cts_ && on; }
  std::size_t room() override;
  void write(std::span<const std::uint8_t> bytes) override;
  void write(std::uint8_t byte);
  bool output_drained() override;
  std::optional<ReceivedByte> read() override;
  bool lost() override;
  Instant next_event() override;
  // The far end says when it next changes CTS.
  bool tells_cts_changes() const override { return true; }

  // LineEnd
  void transmit(std::uint8_t byte, bool line_error = false) override;
  void transmit_from(Instant ready, std::uint8_t byte) override;
  void set_cts(bool high) override { cts_ = high; }
  void hang_up() override { lost_ = true; }
  bool dtr() const override { return dtr_; }
  bool rts() const override { return rts_; }

  // Brings the wire up to the clock's present: finished bytes reach their far end, and the
  // far end does what is due. Every other call does this first.
  void catch_up();

  // For tests: the line refuses to open (the PC has no such port), or goes away.
  void make_unavailable(std::string reason) { unavailable_ = std::move(reason); }
  void make_lost() { lost_ = true; }
  bool is_open() const { return open_; }
  const std::vector<LineChange>& line_changes() const { return line_changes_; }

 private:
  struct InFlight {
    std::uint8_t byte;
    bool line_error;
    Instant done_at;  // for a byte that waits its turn: when it was written
    bool started = true;
  };
  // Starts the first byte waiting, once the wire is free and CTS lets it, if that is by `now`.
  void start_next(Instant now);
  // The far end as start_when_cts sees it.
  struct FarCts {
    SimulatedLine& line;
    void advance(Instant t) { line.peer_.advance(t); }
    bool cts() const { return line.cts_; }
    Instant next_change() { return line.peer_.next_event(); }
  };

  Clock& clock_;
  Peer& peer_;
  std::size_t fifo_bytes_;
  bool can_stop_for_cts_;
  bool stops_for_cts_ = false;
  bool open_ = false;
  bool lost_ = false;
  std::optional<std::string> unavailable_;
  bool cts_ = true;
  bool dtr_ = false;
  bool rts_ = false;
  std::deque<InFlight> outgoing_;  // towards the far end; the first is on the wire
  WirePace outgoing_pace_;
  std::deque<InFlight> incoming_;  // towards the PC, in arrival order
  WirePace incoming_pace_;
  std::deque<ReceivedByte> arrived_;
  std::vector<LineChange> line_changes_;
};

}  // namespace kesta
