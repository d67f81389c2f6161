#include "platform/remote/com_port_client.h"

#include <utility>

#include "platform/remote/com_port_codes.h"

namespace kesta {

namespace {

using namespace telnet;
using namespace com_port;

constexpr std::uint8_t kCarriageReturn = 0x0D;

bool accepted_by_us(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// COM-PORT is missing here because only our side performs it; a WILL for it from the server gets
// DONT.
bool accepted_from_server(std::uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

}  // namespace

// The sides asked for start as kWantYes, so that the server's agreement is taken as a reply and
// not answered again.
ComPortClient::ComPortClient() : modem_state_(kCd | kDsr | kCts) {
  options_[kComPort].us = Q::kWantYes;
  append_negotiation(output_, kWill, kComPort);
  options_[kBinary].us = Q::kWantYes;
  append_negotiation(output_, kWill, kBinary);
  options_[kBinary].him = Q::kWantYes;
  append_negotiation(output_, kDo, kBinary);
}

void ComPortClient::receive(std::span<const std::uint8_t> bytes, std::deque<ReceivedByte>& data) {
  data_ = &data;
  reader_.feed(bytes, *this);
  data_ = nullptr;
}

std::string ComPortClient::take_output() { return std::exchange(output_, {}); }

void ComPortClient::on_data(std::uint8_t byte) {
  // Until the purge is answered, what comes is what the port held before we opened it.
  if (!answered_[kPurge]) return;
  // Without binary transmission a carriage return comes as CR NUL.
  const bool nul_after_cr = after_cr_ && byte == 0 && options_[kBinary].him != Q::kYes;
  // Updated before the dropped NUL returns, so only one NUL is swallowed: CR NUL NUL delivers CR
  // and one NUL.
  after_cr_ = byte == kCarriageReturn;
  if (nul_after_cr) return;
  // The error mark is used up by a delivered byte only; a dropped NUL leaves it for the byte
  // after.
  data_->push_back(ReceivedByte{byte, line_error_pending_});
  line_error_pending_ = false;
}

void ComPortClient::send_data(std::uint8_t byte) {
  append_data(output_, byte);
  // While our side is still kWantYes the server has not agreed to binary, so the NUL is needed
  // then too.
  if (byte == kCarriageReturn && options_[kBinary].us != Q::kYes) output_ += '\0';
}

void ComPortClient::on_negotiation(std::uint8_t verb, std::uint8_t option) {
  OptionState& state = options_[option];
  const bool server_side = verb == kWill || verb == kWont;
  // Kept because answer() overwrites the state, and the refusal check below needs to know whether
  // this message changed it.
  const Q before = server_side ? state.him : state.us;
  if (server_side) {
    answer(verb == kWill, option, state.him, accepted_from_server(option), kDo, kDont);
  } else {
    answer(verb == kDo, option, state.us, accepted_by_us(option), kWill, kWont);
  }
  if (option != kComPort || ready_) return;
  // The guard keeps a repeated DO from sending the settings twice.
  if (state.us == Q::kYes && !settings_sent_) send_settings();
  // A DONT that moves our side from kWantYes or kYes to kNo is a refusal; a repeated one finds kNo
  // already there and says nothing.
  if (state.us == Q::kNo && before != Q::kNo) {
    refuse("refused the COM-PORT option of RFC 2217 (for a raw TCP port, use tcp://)");
  }
}

void ComPortClient::answer(bool yes, std::uint8_t option, Q& side, bool acceptable,
                           std::uint8_t agree, std::uint8_t decline) {
  // A no is acknowledged only when the side was on. In kWantYes it is itself the reply to our
  // request, so it just settles the state.
  if (!yes) {
    if (side == Q::kYes) append_negotiation(output_, decline, option);
    side = Q::kNo;
    return;
  }
  // Silence on a repeated yes keeps the two ends from answering each other without end.
  if (side == Q::kYes) return;
  // A yes to what we asked for needs no answer; one we did not ask for does.
  if (side == Q::kNo) {
    // The side stays kNo, so WILL ECHO (option 1) gets DONT each time it comes.
    if (!acceptable) {
      append_negotiation(output_, decline, option);
      return;
    }
    append_negotiation(output_, agree, option);
  }
  side = Q::kYes;
}

void ComPortClient::command(std::uint8_t code, std::span<const std::uint8_t> value) {
  // Room for the code and at most seven bytes of value, which the loop does not check; the longest
  // value sent here is the speed's four.
  std::uint8_t payload[8] = {code};
  std::size_t n = 1;
  for (std::uint8_t b : value) payload[n++] = b;
  append_subnegotiation(output_, kComPort, std::span(payload, n));
}

void ComPortClient::send_settings() {
  // From here on set_dtr() and set_rts() send their commands at once instead of only noting the
  // level.
  settings_sent_ = true;
  // RTS first: it must not stay high a moment longer than it has to. DTR and RTS before the
  // line settings, so that a server that answers them has done so by the time it answers
  // the rest.
  const std::uint8_t rts_off[] = {kRtsOff};
  command(kSetControl, rts_off);
  const std::uint8_t dtr_on[] = {kDtrOn};
  command(kSetControl, dtr_on);
  const std::uint8_t no_flow[] = {kNoFlowControl};
  command(kSetControl, no_flow);
  // Four bytes, highest first: 9600 is 0x2580, so 0, 0, 0x25, 0x80.
  const std::uint8_t speed[] = {0, 0, kBitsPerSecond >> 8, kBitsPerSecond & 0xFF};
  command(kSetBaudRate, speed);
  const std::uint8_t data_bits[] = {kDataBits};
  command(kSetDataSize, data_bits);
  const std::uint8_t parity[] = {kParityNone};
  command(kSetParity, parity);
  const std::uint8_t stop_bits[] = {kOneStopBit};
  command(kSetStopSize, stop_bits);
  const std::uint8_t line_mask[] = {kLineErrors};
  command(kSetLineStateMask, line_mask);
  const std::uint8_t modem_mask[] = {kModemMask};
  command(kSetModemStateMask, modem_mask);
  // Last of the settings, since on_data() drops everything up to its answer.
  const std::uint8_t purge[] = {kPurgeReceived};
  command(kPurgeData, purge);
}

void ComPortClient::set_dtr(bool high) {
  // Remembered because on_control_answer() compares the server's answer with the level wanted.
  dtr_high_ = high;
  const std::uint8_t value[] = {high ? kDtrOn : kDtrOff};
  if (settings_sent_) command(kSetControl, value);
}

void ComPortClient::set_rts(bool high) {
  rts_high_ = high;
  const std::uint8_t value[] = {high ? kRtsOn : kRtsOff};
  if (settings_sent_) command(kSetControl, value);
}

void ComPortClient::on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
  // Answers carry the command's code plus 100, so 101 becomes 1 and 106 becomes 6; codes of 100 or
  // less are ignored.
  if (option != kComPort || payload.empty() || payload[0] <= kServerOffset) return;
  on_answer(static_cast<std::uint8_t>(payload[0] - kServerOffset), payload.subspan(1));
}

void ComPortClient::on_answer(std::uint8_t code, std::span<const std::uint8_t> value) {
  if (value.empty()) return;
  switch (code) {
    case kSetBaudRate: {
      // An answer of another length is ignored and leaves the speed among the unanswered settings.
      if (value.size() != 4) return;
      const std::uint32_t speed = std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                                  std::uint32_t{value[2]} << 8 | value[3];
      // refuse() has to come before answered(), here and in the cases below: were this the last
      // answer awaited, answered() would set ready_ and the refusal would then be ignored. The
      // bytes 0, 0, 0x12, 0xC0 give 4800 and are refused.
      if (speed != kBitsPerSecond) {
        refuse("set its port to " + std::to_string(speed) + " bit/s, not 9600");
      }
      answered(kSpeed);
      break;
    }
    case kSetDataSize:
      if (value[0] != kDataBits) {
        refuse("set its port to " + std::to_string(value[0]) + " data bits, not 8");
      }
      answered(kDataSize);
      break;
    case kSetParity: {
      static const char* const kNames[] = {"unknown", "no", "odd", "even", "mark", "space"};
      if (value[0] != kParityNone) {
        // The value is the index into kNames, so 3 reads "even"; the bound keeps larger values
        // from reading past the table.
        refuse(std::string("set its port to ") + (value[0] < 6 ? kNames[value[0]] : "unknown") +
               " parity, not none");
      }
      answered(kParity);
      break;
    }
    case kSetStopSize:
      if (value[0] != kOneStopBit) {
        refuse(std::string("set its port to ") +
               (value[0] == 2   ? "2"
                : value[0] == 3 ? "1.5"
                                : "unknown") +
               " stop bits, not 1");
      }
      answered(kStopSize);
      break;
    case kSetControl:
      on_control_answer(value[0]);
      break;
    case kNotifyLineState:
      // The mask picks out the errors: 0x08 marks the next data byte, 0x60 does not.
      if (value[0] & kLineErrors) line_error_pending_ = true;
      break;
    case kNotifyModemState:
      // Replaced as a whole: 0x31 means CTS and DSR high and CD low.
      modem_state_ = value[0];
      break;
    case kPurgeData:
      answered(kPurge);
      break;
    default:
      break;  // the signature, the answers to the masks
  }
}

void ComPortClient::on_control_answer(std::uint8_t value) {
  switch (value) {
    case kNoFlowControl:
      answered(kFlowControl);
      break;
    case kXonXoff:
    case kHardwareFlow:
      refuse(std::string("kept ") + (value == kXonXoff ? "XON/XOFF" : "hardware") +
             " flow control on its port");
      answered(kFlowControl);
      break;
    case kDtrOn:
    case kDtrOff:
      // An answer about DTR or RTS shows that the port has modem lines, so cts(), dsr() and dcd()
      // go by modem_state_ from now on.
      modem_control_answered_ = true;
      // With DTR wanted high, an answer of 9 (off) is a refusal; after set_dtr(false) the same
      // answer is the one expected.
      if ((value == kDtrOn) != dtr_high_) refuse(dtr_high_ ? "left DTR low" : "left DTR high");
      break;
    case kRtsOn:
    case kRtsOff:
      modem_control_answered_ = true;
      if ((value == kRtsOn) != rts_high_) refuse(rts_high_ ? "left RTS low" : "left RTS high");
      break;
    default:
      break;  // the state of the break, of inbound flow control
  }
}

void ComPortClient::refuse(std::string what) {
  // Once the line is in use, an odd answer ends nothing; the first refusal is the one told.
  if (ready_ || refusal_) return;
  refusal_ = std::move(what);
}

void ComPortClient::answered(Answer which) {
  // Recorded even after a refusal, so that unanswered() stays exact.
  answered_[which] = true;
  if (refusal_ || ready_) return;
  for (bool a : answered_) {
    if (!a) return;
  }
  ready_ = true;
}

std::string ComPortClient::unanswered() const {
  // In the order of enum Answer, whose values index both this table and answered_.
  static const char* const kNames[kAnswers] = {"the speed",     "the data size",    "the parity",
                                               "the stop bits", "the flow control", "the purge"};
  if (!settings_sent_) return "the COM-PORT option";
  std::string out;
  for (int i = 0; i < kAnswers; ++i) {
    if (answered_[i]) continue;
    if (!out.empty()) out += ", ";
    out += kNames[i];
  }
  return out;
}

bool ComPortClient::cts() const { return !modem_control_answered_ || (modem_state_ & kCts); }

}  // namespace kesta
