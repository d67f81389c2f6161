// The software PL790: bytes in from the host's serial line, an input buffer that the
// controller works through at its own pace (with CTS to hold the host off), command and text
// modes, the register file, and the LCD it draws on. It runs only on the times it is given,
// so the same byte stream at the same times always gives the same display.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/command.h"
#include "sim/display.h"
#include "sim/faults.h"
#include "sim/graphics.h"
#include "sim/text_screen.h"
#include "sim/timing.h"

namespace pl790 {

inline constexpr std::uint8_t kEtx = 0x03, kEot = 0x04, kCr = 0x0D, kSo = 0x0E, kSi = 0x0F;

// Flow control: CTS falls when the buffer holds kHighMark bytes, leaving room for what a
// sender's FIFO still pushes out, and rises again once it is down to kLowMark.
inline constexpr std::size_t kBufferSize = 256;
inline constexpr std::size_t kHighMark = 224;
inline constexpr std::size_t kLowMark = 128;
// Longer command lines are refused whole (the longest real one is a 10-byte graphics row).
inline constexpr std::size_t kMaxLine = 96;

inline constexpr int kRegisters = 20;

// Register numbers. Registers 2, 3 and 5 to 14 show the controller's state and are read-only,
// like 18 and 19; the others are written with "M".
namespace reg {
inline constexpr int kMode = 0;          // bits: 0 scroll, 1 text shown, 2 graphics shown,
                                         // 3 display blanked, 4 large text, 5 special font
inline constexpr int kContrast = 1;      // kept, no effect on the model's picture
inline constexpr int kCursorRow = 2;     // absolute cell
inline constexpr int kCursorColumn = 3;  // absolute cell
inline constexpr int kLineLength = 4;    // characters per line of the full window, 1..40
inline constexpr int kWindowLeft = 5;
inline constexpr int kWindowTop = 6;
inline constexpr int kWindowRight = 7;
inline constexpr int kWindowBottom = 8;
inline constexpr int kViewport = 9;
inline constexpr int kOriginRow = 10;     // graphics origin, pixel row
inline constexpr int kOriginColumn = 11;  // graphics origin, text column
inline constexpr int kRowsWritten = 12;   // graphics rows since the origin was set
inline constexpr int kLostBytes = 13;     // since power-on, stops at FFh
inline constexpr int kMalformedLines = 14;
inline constexpr int kUserFirst = 15, kUserLast = 17;  // free for the host
inline constexpr int kModel = 18;
inline constexpr int kRevision = 19;
}  // namespace reg

namespace mode {
inline constexpr std::uint8_t kScroll = 0x01, kTextShown = 0x02, kGraphicsShown = 0x04,
                              kBlanked = 0x08, kLarge = 0x10, kSpecial = 0x20;
}  // namespace mode

// Reset values of the writable registers; the others read back live state.
inline constexpr std::uint8_t kResetMode = 0x07, kResetContrast = 0x80, kResetLineLength = 39,
                              kModelCode = 0x79, kRevisionCode = 0x10;

struct Stats {
  std::uint64_t received = 0;    // bytes that arrived, lost ones included
  std::uint64_t lost = 0;        // arrived while the buffer was full
  std::uint64_t malformed = 0;   // refused command lines and meaningless text bytes
  std::uint64_t commands = 0;    // command lines carried out
  std::uint64_t characters = 0;  // display characters drawn
  std::uint64_t scrolls = 0;
  std::size_t peak_buffered = 0;  // the fullest the input buffer has been
};

class Controller {
 public:
  Controller();
  Controller& operator=(const Controller&) = delete;

  // A byte from the host has arrived completely at `at`.
  void receive(std::uint8_t byte, Nanos at);
  // Does the processing due by `now`.
  void advance(Nanos now);
  // When processing next changes something (CTS, a reply, the display); INT64_MAX if idle.
  Nanos next_event() const;
  // What a host sees of that, without watching every byte's work: when the next reply is
  // ready, and when CTS rises again if nothing more arrives (INT64_MAX: none due).
  Nanos next_reply() const;
  Nanos next_cts_rise() const;
  // When the next reply is ready, counting one whose question still waits in the buffer
  // behind the controller's work (INT64_MAX: none).
  Nanos next_reply_ready() const;
  // Goes up whenever what the display or the status line shows may have changed: a byte
  // arrived or was carried out. A picture drawn at one revision holds until the next.
  std::uint64_t revision() const { return revision_; }

  // Its CTS output: low while the buffer is above its marks, or while a fault holds it.
  bool cts() const { return cts_ && !faults_.cts_held_low(now_); }
  // The faults it is to show from the host's first byte on, and what of them has struck.
  void set_faults(Faults faults) { faults_ = std::move(faults); }
  std::vector<Struck> struck() const { return faults_.struck(now_); }
  const Faults& faults() const { return faults_; }
  // When a fault closes the line (kNoTime: never); its taker says when it did.
  Nanos hangup_at() const { return faults_.hangup_at(); }
  void hung_up(Nanos at) { faults_.hung_up(at); }
  // The next moment a fault raises or lowers CTS (kNoTime: none), for a far end that tells
  // its host of every change.
  Nanos next_fault_cts_change() const { return faults_.next_cts_change(now_); }
  // Reply bytes ready for the host by the latest time given.
  std::string take_output();
  // The first of them alone: a reply that was ready at next_reply().
  std::string take_reply();
  // The first ready reply with the register it reads, so that a judge can name what differed.
  struct Read {
    int reg = 0;
    std::string bytes;
  };
  std::optional<Read> take_read();

  const Display& display() const { return display_; }
  Stats stats() const { return stats_; }
  std::uint8_t reg(int n) const;
  bool scrolling() const { return mode_ & mode::kScroll; }
  bool command_mode() const { return command_mode_; }
  bool large_text() const { return mode_ & mode::kLarge; }
  bool special_font() const { return mode_ & mode::kSpecial; }
  std::size_t buffered() const { return input_.size(); }
  // Every byte that reached its end of the wire, those a fault lost there too.
  std::uint64_t arrived() const { return arrived_; }
  const TextScreen& text() const { return text_; }

 private:
  struct Arrival {
    std::uint8_t byte;
    Nanos at;
  };
  struct Reply {
    std::string bytes;
    Nanos ready;
    int reg = 0;
  };

  // Only for looking ahead, and then it is made to draw on its own display: its text screen
  // still draws on the original's.
  Controller(const Controller&) = default;
  void update_cts();
  // Takes the next byte from the buffer and carries it out, if it can start by `now_`.
  bool take_next();
  // Carries out one byte taken from the buffer at `at`; returns what it costs.
  Nanos process(std::uint8_t byte, Nanos at);
  Nanos text_byte(std::uint8_t byte);
  Nanos end_of_line(Nanos at);
  void drop_partial_line();
  // The command's cost, or a negative value when the controller refuses it.
  Nanos execute(const Command& c, Nanos at);
  Nanos execute_init(const Command& c);
  Nanos execute_graphics(const Command& c);
  Nanos execute_window(const Command& c);
  Nanos execute_box(const Command& c);
  Nanos execute_bars(const Command& c);
  Nanos execute_font_cell(const Command& c);
  Nanos execute_read(const Command& c, Nanos at);
  bool write_register(int n, int value);
  void reset();
  void set_mode(std::uint8_t m);
  TextStyle style() const;

  Display display_;
  TextScreen text_{display_};
  std::array<std::uint8_t, kRegisters> regs_{};
  std::uint8_t mode_ = kResetMode;
  bool command_mode_ = false;
  std::string line_;
  bool line_overlong_ = false;
  int viewport_ = 0;
  Rect frame_;  // where the bar graph stands: the last box drawn
  int origin_row_ = 0, origin_column_ = 0, rows_written_ = 0;

  std::deque<Arrival> input_;
  Nanos busy_until_ = 0;
  Nanos now_ = 0;
  bool cts_ = true;
  std::deque<Reply> replies_;
  Stats stats_;
  std::uint64_t revision_ = 0;
  Faults faults_;
  std::uint64_t arrived_ = 0;
  // The look-ahead's answer, until the next byte arrives.
  mutable std::optional<Nanos> cts_rise_;
  mutable std::optional<Nanos> reply_ahead_;
};

}  // namespace pl790
