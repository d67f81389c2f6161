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

// Opens the device exclusively (flock, then TIOCEXCL), raw at 9600 8N1 with no flow control,
// DTR high and RTS low. The device keeps the wire's time on the program's clock (WirePace), so
// the kernel is never given more than a FIFO's worth of bytes beyond the program's own ring
// (kPacedLead on a device without modem lines, a pty: with no CTS to stop for there is no
// reason to stay within a UART's FIFO). The reckoning costs no call. The kernel's queue is
// asked once a refill, for what the reckoning cannot see (a driver that holds bytes back), and
// at the end, whether the last byte has gone; never on a pty, whose queue always reads empty
// (what pl790-sim does not read waits in the pty's buffer, and a full one refuses the write).
// A pty stands in for a port in tests: it has no modem lines (they read high), no error
// counters (no line errors) and no transmitter status. What a device cannot answer once it
// cannot answer again, so it is asked once. Loss is seen by a read or a write that fails, by
// the wait's hang-up on input_fd(), or by lost() itself when asked.
class PosixSerialDevice final : public SerialDevice {
 public:
  // A reading of CTS serves the looks that follow it within this time: the sends of one
  // moment (each looks before its byte, and no time passes between them on the wire) ask the
  // device once. Some USB adapters (FTDI's, Silicon Labs') answer each look with a round trip
  // on the bus. A change still reaches the line within a tenth of a byte.
  static constexpr Duration kCtsFresh = kByteTime / 10;

  PosixSerialDevice(std::string path, Clock& clock, TtyControl& control = kernel_tty_control())
      : path_(std::move(path)), clock_(clock), control_(control) {}
  ~PosixSerialDevice() override { close(); }
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  std::optional<std::string> open(const OpenWait& wait) override;
  std::optional<std::string> open();
  void close() override;
  bool cts() override;
  // A lead's worth also once the device is lost: its bytes go nowhere, and nothing waits.
  std::size_t room() override;
  void write(std::span<const std::uint8_t> bytes) override;
  bool output_drained() override;
  std::optional<ReceivedByte> read() override;
  bool lost() override;
  std::string lost_reason() const override {
    return path_ + " went away (unplugged, or its far end closed)";
  }
  // -1 once lost: a hung-up tty polls ready for ever.
  int input_fd() const override { return lost_ ? -1 : fd_; }
  Instant next_event() override;

 private:
  bool modem_line(int line);
  void set_modem_line(int line, bool high);
  int kernel_output_bytes();
  bool transmitter_empty();
  bool flush_unsent();
  // What the kernel still holds, taken into the reckoning: asked once a refill.
  void ask_kernel_queue(Instant now);
  void fill_input();
  void note_failure(int error);

  std::string path_;
  Clock& clock_;
  TtyControl& control_;
  int fd_ = -1;
  bool lost_ = false;
  // The driver cannot say whether its shift register is empty (a pty, most USB adapters).
  bool no_line_status_ = false;
  bool modem_lines_ = true;  // false once the device has said it has none (a pty)
  WirePace pace_;
  // Nothing handed over since the line was last seen empty: nothing to ask the device.
  bool drained_ = true;
  // Bytes the kernel refused (a full pty buffer); they go before any other.
  std::vector<std::uint8_t> unsent_;
  std::deque<ReceivedByte> input_;
  std::optional<serial_icounter_struct> counts_;  // nullopt: the device keeps no counters
  // The last reading of CTS, and when it was answered; nullopt: none since the open.
  std::optional<Instant> cts_read_at_;
  bool cts_high_ = false;
};

// The plain-words reason for a failed open of `path` with `error` (an errno value).
std::string serial_open_failure(const std::string& path, int error);

// True when the kernel's counters show a framing, overrun, parity or break error between
// `before` and `after`.
bool counters_show_line_error(const serial_icounter_struct& before,
                              const serial_icounter_struct& after);

}  // namespace kesta
