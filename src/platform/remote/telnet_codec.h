// Telnet's framing (RFC 854, 855): data with the IAC byte doubled, option negotiations and
// subnegotiations. Bytes only: the socket is someone else's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kesta::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

// What the reader finds in the stream, in the order it comes.
class Handler {
 public:
  virtual ~Handler() = default;
  virtual void on_data(std::uint8_t byte) = 0;
  // `verb` is kWill, kWont, kDo or kDont.
  virtual void on_negotiation(std::uint8_t verb, std::uint8_t option) = 0;
  // The bytes between IAC SB option and IAC SE, with doubled IACs made single.
  virtual void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) = 0;
};

// Splits the stream from the far end into data, negotiations and subnegotiations. It keeps
// its place between reads, so that a command may be split anywhere. Other commands (NOP, GA,
// a stray IAC) are dropped, and so is a subnegotiation that is broken off or too long to be
// one this program asks for.
class Reader {
 public:
  static constexpr std::size_t kLongestSubnegotiation = 64;

  void feed(std::span<const std::uint8_t> bytes, Handler& handler);

 private:
  enum class State { kData, kAfterIac, kOption, kSubOption, kSubData, kSubAfterIac };

  void step(std::uint8_t b, Handler& handler);
  void after_iac(std::uint8_t b, Handler& handler);
  void sub_after_iac(std::uint8_t b, Handler& handler);
  // A payload byte, while the subnegotiation is short enough to be one this program asks for.
  void keep_in_sub(std::uint8_t b);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  std::uint8_t sub_option_ = 0;
  bool sub_overlong_ = false;
  std::vector<std::uint8_t> sub_;
};

// Appends to `out`: one data byte (IAC doubled), a negotiation, a subnegotiation (IACs in the
// payload doubled).
void append_data(std::string& out, std::uint8_t byte);
void append_negotiation(std::string& out, std::uint8_t verb, std::uint8_t option);
void append_subnegotiation(std::string& out, std::uint8_t option,
                           std::span<const std::uint8_t> payload);

}  // namespace kesta::telnet
