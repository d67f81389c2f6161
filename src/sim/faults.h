// Faults on demand: a software PL790 that misbehaves the way a board or its cable can, so that
// a host's handling of each can be seen and tested. Each fault is read from a short text
// ("drop@12", "cts-low@2.5+3", "reply=18:0FF"); the controller consults them as bytes arrive,
// as its CTS is asked for and as it replies, and keeps what struck and when.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/timing.h"

namespace pl790 {

inline constexpr Nanos kNoTime = std::numeric_limits<Nanos>::max();

struct Fault {
  enum class Kind { kDrop, kFlip, kCtsLow, kHangup, kMute, kLate, kReply, kSlow };
  Kind kind;
  std::string given;              // as given
  std::uint64_t byte = 0;         // drop, flip: the byte received, from 1
  Nanos at = 0;                   // cts-low, hangup: from the host's first byte
  Nanos length = kNoTime;         // cts-low: for ever unless given
  Nanos delay = 0;                // late
  int reg = 0;                    // reply
  std::string text;               // reply: the item sent in place of the register's
  std::uint32_t permille = 1000;  // slow: the factor, in thousandths
};

// The longest TEXT of reply=R:TEXT, and the bounds on times and factors: a fault past them is
// surely a slip of the keyboard.
inline constexpr std::size_t kMaxReplyText = 32;
inline constexpr Nanos kMaxFaultTime = 1'000'000LL * 1'000'000'000;  // a million seconds
inline constexpr std::uint32_t kMaxSlowPermille = 1'000'000;         // a thousand times
// More faults than this on one command line are refused.
inline constexpr std::size_t kMaxFaults = 64;

// One fault read, or the reason it cannot be ("bad --fault 'drop@x': N must be ...").
std::variant<Fault, std::string> parse_fault(std::string_view given);

// A fault that has struck: how often and when first, in seconds from the host's first byte.
struct Struck {
  std::string given;
  std::uint64_t times = 0;
  Nanos first = 0;
};

// The faults of one controller, and what of them has struck.
class Faults {
 public:
  Faults() = default;
  explicit Faults(std::vector<Fault> faults);

  bool empty() const { return faults_.empty(); }
  // When the host's first byte arrived (kNoTime: not yet); the faults' times count from it.
  Nanos first_byte() const { return first_byte_; }

  // A byte arriving at `at`: nullopt when it is lost, else the byte as the controller gets it.
  std::optional<std::uint8_t> on_byte(std::uint8_t byte, Nanos at);
  // Whether the controller's CTS is held low at `t`, whatever its buffer.
  bool cts_held_low(Nanos t) const;
  // The first moment at or after `t` that no cts-low holds (kNoTime: never again).
  Nanos cts_free_from(Nanos t) const;
  // The next moment after `t` that a cts-low begins or ends (kNoTime: none).
  Nanos next_cts_change(Nanos t) const;
  // When the line is to be closed (kNoTime: never, or not before the host's first byte).
  Nanos hangup_at() const;
  // Notes that the hang-up has been done at `t`.
  void hung_up(Nanos t);

  // The reply to a read of register `n` that was ready at `ready`: nullopt for none, else
  // the bytes and when they are ready.
  struct Reply {
    std::string bytes;
    Nanos ready;
  };
  std::optional<Reply> on_reply(int n, std::string bytes, Nanos ready);
  // The factor on the controller's work, in thousandths.
  std::uint32_t slowness_permille() const { return slow_; }

  // Every fault that has struck by `now`, in the order given.
  std::vector<Struck> struck(Nanos now) const;

 private:
  // From the host's first byte, or kNoTime before it.
  Nanos absolute(Nanos from_first) const {
    return first_byte_ == kNoTime ? kNoTime : first_byte_ + from_first;
  }
  void strike(std::size_t index, Nanos at);

  std::vector<Fault> faults_;
  std::vector<Struck> struck_;  // one per fault; times 0 until it strikes
  std::uint64_t received_ = 0;
  Nanos first_byte_ = kNoTime;
  std::uint32_t slow_ = 1000;
};

// "1.250 s" from the host's first byte, as the counts and the report say it.
std::string fault_seconds(Nanos t);

}  // namespace pl790
