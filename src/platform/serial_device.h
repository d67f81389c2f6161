// The serial port that stands for COM1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/clock.h"

namespace kesta {

// One byte on the wire at 9600 bit/s, 8N1: a start bit, eight data bits and a stop bit,
// rounded to the nearest nanosecond.
inline constexpr Duration kByteTime{(10 * 1'000'000'000LL + 4'800) / 9'600};
static_assert(kByteTime.count() == 1'041'667);

// A 16550's transmit FIFO: what a line holds at most beyond the program's own transmit ring.
inline constexpr std::size_t kFifoBytes = 16;
// A line that holds a FIFO's worth asks to be looked at again once this much has room, so that
// it is refilled many bytes at a time instead of after every byte. The four bytes still queued
// then give the wake-up four byte times (4 ms) to come before the line would fall idle; waits
// end well within 1 ms of their time, and every wake-up saved is CPU saved.
inline constexpr std::size_t kFifoRefill = kFifoBytes - 4;
// What a line that may hold `lead` bytes ahead of the wire still holds when it asks for a
// refill: four of a UART's FIFO (kFifoRefill goes in at once), a quarter of a deeper one
// (a 16750's, or a pty's lead), none of a line that takes one byte at a time.
constexpr std::size_t refill_keep(std::size_t lead) {
  if (lead > kFifoBytes) return lead / 4;
  return lead > kFifoRefill ? lead - kFifoRefill : 0;
}

struct ReceivedByte {
  std::uint8_t byte = 0;
  bool line_error = false;  // overrun, framing or break seen on this byte
};

// Interface to one RS-232 port. Abstract so that the link runs against a simulated line in
// tests and with --simulate. The real implementation is PosixSerialDevice (termios); the
// simulated one is SimulatedLine. The port is opened at 9600 bit/s, 8N1, raw, with DTR high
// and RTS low, and nothing drives RTS or waits for DSR/DCD.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Opens and configures the port and flushes its input. On failure returns a plain-words
  // reason (for the operator, after the terminal is restored).
  virtual std::optional<std::string> open() = 0;
  // Drops DTR and RTS and releases the port. Safe to call twice.
  virtual void close() = 0;
  virtual bool cts() = 0;
  virtual bool dsr() = 0;
  virtual bool dcd() = 0;
  virtual void set_dtr(bool high) = 0;
  virtual void set_rts(bool high) = 0;
  // The program keeps to CTS: a transmitter that can also stop between bytes while CTS is low
  // does so from now on. Off again at the next open.
  virtual void keep_to_cts(bool on) { (void)on; }
  // True when the line can take one more byte now without holding more than a FIFO's worth.
  virtual bool can_write() = 0;
  virtual void write(std::uint8_t byte) = 0;
  // How many bytes the line can take now, for a line that takes several at once; asks the
  // transmitter, so it is asked only when there is a byte to send.
  virtual std::size_t room() { return can_write() ? 1 : 0; }
  // Hands over at most room() bytes at once.
  virtual void write_bytes(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) write(b);
  }
  // True once every byte handed to the line has left it.
  virtual bool output_drained() = 0;
  // The oldest byte that has arrived, if any.
  virtual std::optional<ReceivedByte> read() = 0;
  // True once the device has gone away (a USB adapter unplugged, the far end of a pty closed).
  virtual bool lost() = 0;
  // A descriptor that becomes readable when input arrives, or -1.
  virtual int input_fd() const { return -1; }
  // When the line next needs looking at without input (a byte in progress finishes).
  virtual Instant next_event() = 0;
  // True when next_event() comes at every change of CTS, so that nobody need look for one. A
  // real port never says when CTS changes.
  virtual bool tells_cts_changes() const { return false; }
};

}  // namespace kesta
