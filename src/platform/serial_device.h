// The serial port that stands for COM1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/clock.h"
#include "wire/wire_pace.h"

namespace kesta {

// The wire's pacing is one model for every line kind (wire/wire_pace.h); these are its facts.
inline constexpr Duration kByteTime = wire::kByteTime;
inline constexpr std::size_t kFifoBytes = wire::kFifoBytes;
inline constexpr std::size_t kFifoRefill = wire::kFifoRefill;
using wire::refill_keep;
using wire::WirePace;
// How far a port that cannot see the far UART's queue (a pty, the network) runs ahead of its
// reckoning of the wire: a refill is then 48 bytes, one look every 50 ms instead of every
// 12.5 ms. What a controller that drops CTS may still be sent grows by 48 bytes (50 ms).
inline constexpr std::size_t kPacedLead = 64;

struct ReceivedByte {
  std::uint8_t byte = 0;
  bool line_error = false;  // overrun, framing or break seen on this byte
};

class Runtime;

// What a port that takes time to open (one across the network) waits in: the program's one
// wait, and what to ask in every round of it (a break ends the open by throwing).
struct OpenWait {
  Runtime& runtime;
  std::function<void()> each_round;
};

// Interface to one RS-232 port, as the link uses it. Abstract so that the link runs against a
// simulated line in tests and with --simulate. The real implementations are PosixSerialDevice
// (termios) and NetworkSerialDevice; the simulated one is SimulatedLine. The port is opened at
// 9600 bit/s, 8N1, raw, with DTR high and RTS low, and nothing drives RTS or waits for DSR/DCD.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  // Opens and configures the port and flushes its input. On failure returns a plain-words
  // reason (for the operator, after the terminal is restored).
  virtual std::optional<std::string> open(const OpenWait& wait) = 0;
  // Drops DTR and RTS and releases the port. Safe to call twice.
  virtual void close() = 0;
  virtual bool cts() = 0;
  // The program keeps to CTS: a transmitter that can also stop between bytes while CTS is low
  // does so from now on. Off again at the next open.
  virtual void keep_to_cts(bool on) { (void)on; }
  // How many bytes the line can take now. Asked only when there are bytes to send.
  virtual std::size_t room() = 0;
  // Hands over at most room() bytes at once: one write to the device.
  virtual void write(std::span<const std::uint8_t> bytes) = 0;
  // True once every byte handed to the line has left it.
  virtual bool output_drained() = 0;
  // The oldest byte that has arrived, if any.
  virtual std::optional<ReceivedByte> read() = 0;
  // True once the device has gone away (a USB adapter unplugged, the far end of a pty closed).
  virtual bool lost() = 0;
  // Once lost: in plain words, what went away and what it said last, for standard error;
  // empty when the device knows no more than that it is lost.
  virtual std::string lost_reason() const { return {}; }
  // A descriptor that becomes readable when input arrives, or -1.
  virtual int input_fd() const { return -1; }
  // When the line next needs looking at without input: room for a refill, the last byte gone.
  virtual Instant next_event() = 0;
  // True when next_event() comes at every change of CTS, so that nobody need look for one. A
  // real port never says when CTS changes.
  virtual bool tells_cts_changes() const { return false; }
};

}  // namespace kesta
