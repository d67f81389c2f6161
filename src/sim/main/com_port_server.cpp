#include "sim/main/com_port_server.h"

#include <utility>

#include "platform/remote/com_port_codes.h"

namespace pl790sim {

namespace {

using namespace kesta::telnet;
using namespace kesta::com_port;

constexpr std::uint8_t kCarriageReturn = 0x0D;
// A UART's speeds: from a teleprinter's to a fast USB adapter's.
constexpr std::uint32_t kSlowestSpeed = 50;
constexpr std::uint32_t kFastestSpeed = 4'000'000;
constexpr char kSignatureText[] = "pl790-sim";

bool agreed(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

}  // namespace

std::string LineSettings::text() const {
  static const char kParity[] = "?NOEMS";
  std::string out = std::to_string(speed) + " " + std::to_string(data_bits);
  out += kParity[parity < 6 ? parity : 0];
  out += stop_bits == 3 ? "1.5" : std::to_string(stop_bits);
  return out;
}

ComPortServer::ComPortServer() = default;

std::string ComPortServer::receive(std::span<const std::uint8_t> bytes) {
  std::string data;
  data_ = &data;
  reader_.feed(bytes, *this);
  data_ = nullptr;
  return data;
}

std::string ComPortServer::take_output() { return std::exchange(output_, {}); }

bool ComPortServer::take_purge_request() { return std::exchange(purge_, false); }

void ComPortServer::on_data(std::uint8_t byte) {
  // Without binary transmission a carriage return comes as CR NUL.
  const bool nul_after_cr = after_cr_ && byte == 0 && !theirs_[kBinary];
  after_cr_ = byte == kCarriageReturn;
  if (!nul_after_cr) data_->push_back(static_cast<char>(byte));
}

void ComPortServer::send_data(std::string_view bytes) {
  // As serial device servers do, the port's bytes go as they are, binary transmission agreed
  // or not: a NUL after each carriage return would reach a host that does not strip it.
  for (char c : bytes) append_data(output_, static_cast<std::uint8_t>(c));
}

void ComPortServer::on_negotiation(std::uint8_t verb, std::uint8_t option) {
  // Answered only when the state changes (or to refuse), so that two ends never answer each
  // other for ever.
  const bool host_side = verb == kWill || verb == kWont;
  const bool asked = verb == kWill || verb == kDo;
  const bool acceptable = agreed(option) || (host_side && option == kComPort);
  bool& state = host_side ? theirs_[option] : ours_[option];
  const std::uint8_t yes = host_side ? kDo : kWill;
  const std::uint8_t no = host_side ? kDont : kWont;
  if (asked && !acceptable) {
    append_negotiation(output_, no, option);
    return;
  }
  if (asked == state) return;
  state = asked;
  append_negotiation(output_, asked ? yes : no, option);
  // How the lines stand, once the option is agreed: a host may ask for CTS before any change.
  if (host_side && asked && option == kComPort) notify_modem_state(0);
}

void ComPortServer::on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
  if (option != kComPort || payload.empty()) return;
  on_command(payload[0], payload.subspan(1));
}

void ComPortServer::answer(std::uint8_t code, std::span<const std::uint8_t> value) {
  std::uint8_t payload[1 + 16] = {static_cast<std::uint8_t>(code + kServerOffset)};
  std::size_t n = 1;
  for (std::uint8_t b : value) {
    if (n == sizeof payload) break;
    payload[n++] = b;
  }
  append_subnegotiation(output_, kComPort, std::span(payload, n));
}

void ComPortServer::on_command(std::uint8_t code, std::span<const std::uint8_t> value) {
  const std::uint8_t asked = value.empty() ? 0 : value[0];
  switch (code) {
    case kSignature:
      // The host's own signature is only told; an empty one asks for ours.
      if (value.empty()) {
        answer(code, std::span(reinterpret_cast<const std::uint8_t*>(kSignatureText),
                               sizeof kSignatureText - 1));
      }
      break;
    case kSetBaudRate: {
      if (value.size() != 4) return;
      const std::uint32_t speed = std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                                  std::uint32_t{value[2]} << 8 | value[3];
      if (speed >= kSlowestSpeed && speed <= kFastestSpeed) line_.speed = speed;
      const std::uint32_t s = line_.speed;
      const std::uint8_t set[] = {static_cast<std::uint8_t>(s >> 24),
                                  static_cast<std::uint8_t>(s >> 16),
                                  static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)};
      answer(code, set);
      break;
    }
    case kSetDataSize:
      if (asked >= 5 && asked <= 8) line_.data_bits = asked;
      answer(code, std::span(&line_.data_bits, 1));
      break;
    case kSetParity:
      if (asked >= 1 && asked <= 5) line_.parity = asked;
      answer(code, std::span(&line_.parity, 1));
      break;
    case kSetStopSize:
      if (asked >= 1 && asked <= 3) line_.stop_bits = asked;
      answer(code, std::span(&line_.stop_bits, 1));
      break;
    case kSetControl: {
      const std::uint8_t set = on_control(asked);
      if (set != 0) answer(code, std::span(&set, 1));
      break;
    }
    case kNotifyLineState: {
      const std::uint8_t none = 0;  // the model's line has no errors to tell
      answer(code, std::span(&none, 1));
      break;
    }
    case kNotifyModemState:
      notify_modem_state(0);
      break;
    case kSetLineStateMask:
      answer(code, std::span(&asked, 1));
      break;
    case kSetModemStateMask:
      modem_mask_ = asked;
      answer(code, std::span(&modem_mask_, 1));
      // And how the lines stand, so that the host need not wait for their first change.
      notify_modem_state(0);
      break;
    case kPurgeData:
      if (asked < kPurgeReceived || asked > kPurgeBoth) return;
      // What the host sent and the wire has not carried yet; the model's replies go at once.
      if (asked != kPurgeReceived) {
        purge_ = true;
        data_->clear();  // what came before the purge in this read
      }
      answer(code, std::span(&asked, 1));
      break;
    default:
      break;  // flow-control suspend and resume: the model sends no data unasked
  }
}

std::uint8_t ComPortServer::on_control(std::uint8_t value) {
  switch (value) {
    case kAskFlowControl:
    case kNoFlowControl:
    case kXonXoff:  // the model never sends XOFF: what it can do is no flow control
      return kNoFlowControl;
    case kHardwareFlow:
      hardware_flow_ = true;
      return kHardwareFlow;
    case kAskBreak:
    case kBreakOn:
    case kBreakOff:
      if (value != kAskBreak) break_ = value == kBreakOn;
      return break_ ? kBreakOn : kBreakOff;
    case kAskDtr:
    case kDtrOn:
    case kDtrOff:
      if (value != kAskDtr) dtr_ = value == kDtrOn;
      return dtr_ ? kDtrOn : kDtrOff;
    case kAskRts:
    case kRtsOn:
    case kRtsOff:
      if (value != kAskRts) rts_ = value == kRtsOn;
      return rts_ ? kRtsOn : kRtsOff;
    default:
      // Inbound flow control (the host's own lines holding the model's replies) is none.
      return value >= kAskInboundFlow && value <= kLastControl ? kNoInboundFlow : 0;
  }
}

void ComPortServer::set_cts(bool high) {
  if (high == cts_) return;
  cts_ = high;
  if (modem_mask_ & (kCts | kDeltaCts)) notify_modem_state(kDeltaCts);
}

void ComPortServer::notify_modem_state(std::uint8_t changes) {
  // The model holds DSR and CD high while it is powered, as a board's UART does.
  const std::uint8_t state =
      static_cast<std::uint8_t>((kCd | kDsr | (cts_ ? kCts : 0) | changes) & modem_mask_);
  answer(kNotifyModemState, std::span(&state, 1));
}

}  // namespace pl790sim
