/*
 * Reads and writes telnet framing. Reader is a state machine moved on by one byte at a time; its
 * whole position lies in its members, so a feed may end in the middle of a command and the next
 * one carries on. The append functions are the writing side and double IAC wherever the reader
 * makes a pair single.
 */
#include "platform/remote/telnet_codec.h"

namespace kesta::telnet {

void Reader::feed(std::span<const std::uint8_t> bytes, Handler& handler) {
  for (const std::uint8_t b : bytes) step(b, handler);
}

void Reader::step(std::uint8_t b, Handler& handler) {
  switch (state_) {
    case State::kData:
      if (b == kIac) {
        state_ = State::kAfterIac;
      } else {
        handler.on_data(b);
      }
      break;
    case State::kAfterIac:
      after_iac(b, handler);
      break;
    case State::kOption:
      // The verb was stored by after_iac, perhaps in an earlier feed.
      handler.on_negotiation(verb_, b);
      state_ = State::kData;
      break;
    case State::kSubOption:
      sub_option_ = b;
      sub_.clear();
      // Cleared for each subnegotiation, or one overlong payload would cause later ones to be
      // dropped too.
      sub_overlong_ = false;
      state_ = State::kSubData;
      break;
    case State::kSubData:
      if (b == kIac) {
        state_ = State::kSubAfterIac;
      } else {
        keep_in_sub(b);
      }
      break;
    case State::kSubAfterIac:
      sub_after_iac(b, handler);
      break;
  }
}

void Reader::after_iac(std::uint8_t b, Handler& handler) {
  if (b == kIac) {
    handler.on_data(kIac);
    state_ = State::kData;
  } else if (b >= kWill) {
    // IAC (255) was handled above, so `b` is 251 to 254 here: one of the four verbs.
    verb_ = b;
    state_ = State::kOption;
  } else if (b == kSb) {
    state_ = State::kSubOption;
  } else {
    state_ = State::kData;  // NOP, GA, DM and the like mean nothing to a serial line
  }
}

void Reader::keep_in_sub(std::uint8_t b) {
  if (sub_.size() < kLongestSubnegotiation) {
    sub_.push_back(b);
  } else {
    // The first 64 bytes stay in sub_, but the flag keeps them from being delivered as if they
    // were complete.
    sub_overlong_ = true;
  }
}

void Reader::sub_after_iac(std::uint8_t b, Handler& handler) {
  if (b == kIac) {
    keep_in_sub(kIac);
    state_ = State::kSubData;
  } else if (b == kSe) {
    // An overlong payload is dropped only here, at its end, so that its remaining bytes are not
    // taken for data. The handler gets a view of sub_, which the next subnegotiation overwrites.
    if (!sub_overlong_) handler.on_subnegotiation(sub_option_, sub_);
    state_ = State::kData;
  } else {
    // A command inside a subnegotiation breaks it off; the command itself counts.
    state_ = State::kAfterIac;
    // In FF FA 2C 6B FF FB 00 the FB lands here: the payload 6B is never reported, and the 00
    // completes WILL 0.
    after_iac(b, handler);
  }
}

void append_data(std::string& out, std::uint8_t byte) {
  out += static_cast<char>(byte);
  if (byte == kIac) out += static_cast<char>(kIac);
}

void append_negotiation(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

void append_subnegotiation(std::string& out, std::uint8_t option,
                           std::span<const std::uint8_t> payload) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSb);
  out += static_cast<char>(option);
  // An IAC left single in the payload would be read as the start of a command and could end the
  // subnegotiation early.
  for (const std::uint8_t b : payload) append_data(out, b);
  out += static_cast<char>(kIac);
  out += static_cast<char>(kSe);
}

}  // namespace kesta::telnet
