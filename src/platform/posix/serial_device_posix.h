// COM1 on Linux: a tty device driven through termios and the modem-control ioctls.
#pragma once

#include <linux/serial.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/tty_control.h"
#include "platform/serial_device.h"

namespace kesta {

// How far the program runs ahead of its own reckoning of the wire on a device without modem
// lines (a pty). With no CTS to stop for, there is no reason to stay within a UART's FIFO, and
// what reads the far end (pl790-sim) takes bytes no faster than a wire would; the program is
// then looked at every few dozen bytes instead of every dozen.
inline constexpr std::size_t kLeadWithoutModemLines = 64;

// Opens the device exclusively (flock, then TIOCEXCL), raw at 9600 8N1 with no flow control,
// DTR high and RTS low. The kernel is never given more than a FIFO's worth of bytes beyond
// the program's own ring, so the program's pacing holds: a UART says what it still holds; a
// driver that cannot (a pty, most USB adapters) is paced by the device at the wire's speed.
// A pty stands in for a port in tests: it has no modem lines (they read high), no error
// counters (no line errors) and no transmitter status (it is paced). What a device cannot
// answer once it cannot answer again, so it is asked once; the transmitter is asked only
// while there are bytes to hand over or still on their way. Loss is seen by a read or a
// write that fails, by the wait's hang-up on input_fd(), or by lost() itself when asked.
class PosixSerialDevice final : public SerialDevice {
 public:
  explicit PosixSerialDevice(std::string path, TtyControl& control = kernel_tty_control())
      : path_(std::move(path)), control_(control) {}
  ~PosixSerialDevice() override { close(); }
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  std::optional<std::string> open() override;
  void close() override;
  bool cts() override;
  bool dsr() override;
  bool dcd() override;
  void set_dtr(bool high) override;
  void set_rts(bool high) override;
  // True also once the device is lost: its bytes go nowhere, and nothing waits for them.
  bool can_write() override;
  void write(std::uint8_t byte) override;
  // Also true once the device is lost.
  std::size_t room() override;
  void write_bytes(std::span<const std::uint8_t> bytes) override;
  bool output_drained() override;
  std::optional<ReceivedByte> read() override;
  bool lost() override;
  // -1 once lost: a hung-up tty polls ready for ever.
  int input_fd() const override { return lost_ ? -1 : fd_; }
  Instant next_event() override;

 private:
  bool modem_line(int line);
  void set_modem_line(int line, bool high);
  int kernel_output_bytes();
  bool transmitter_empty();
  bool flush_unsent();
  // Bytes still on the wire by the device's own reckoning (paced devices only).
  std::size_t on_the_wire(Instant now) const;
  void fill_input();
  void note_failure(int error);

  std::string path_;
  TtyControl& control_;
  int fd_ = -1;
  bool lost_ = false;
  // The driver cannot say what it still holds, so the wire's time is kept here instead.
  bool paced_ = false;
  bool modem_lines_ = true;  // false once the device has said it has none (a pty)
  // What may be ahead of the wire.
  std::size_t lead() const { return modem_lines_ ? kFifoBytes : kLeadWithoutModemLines; }
  Instant wire_free_{};      // when the last byte written has left the wire
  // Nothing handed over since the line was last seen empty: nothing to ask the device.
  bool drained_ = true;
  // Bytes the kernel refused (a full pty buffer); they go before any other.
  std::vector<std::uint8_t> unsent_;
  std::deque<ReceivedByte> input_;
  std::optional<serial_icounter_struct> counts_;  // nullopt: the device keeps no counters
};

// The plain-words reason for a failed open of `path` with `error` (an errno value).
std::string serial_open_failure(const std::string& path, int error);

// True when the kernel's counters show a framing, overrun, parity or break error between
// `before` and `after`.
bool counters_show_line_error(const serial_icounter_struct& before,
                              const serial_icounter_struct& after);

}  // namespace kesta
