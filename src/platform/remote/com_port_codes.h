// The COM-PORT option's words (RFC 2217), for both its ends: the client under kesta's network
// port and the server in pl790-sim.
#pragma once

#include <cstdint>

namespace kesta::com_port {

// Client commands; the server answers with the code plus kServerOffset.
inline constexpr std::uint8_t kSignature = 0;
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kFlowControlSuspend = 8;
inline constexpr std::uint8_t kFlowControlResume = 9;
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kOneStopBit = 1;
// PURGE-DATA: what the server's port has received, what it has still to send, both.
inline constexpr std::uint8_t kPurgeReceived = 1;
inline constexpr std::uint8_t kPurgeToSend = 2;
inline constexpr std::uint8_t kPurgeBoth = 3;

// SET-CONTROL values.
inline constexpr std::uint8_t kAskFlowControl = 0;
inline constexpr std::uint8_t kNoFlowControl = 1;
inline constexpr std::uint8_t kXonXoff = 2;
inline constexpr std::uint8_t kHardwareFlow = 3;
inline constexpr std::uint8_t kAskBreak = 4;
inline constexpr std::uint8_t kBreakOn = 5;
inline constexpr std::uint8_t kBreakOff = 6;
inline constexpr std::uint8_t kAskDtr = 7;
inline constexpr std::uint8_t kDtrOn = 8;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kAskRts = 10;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kRtsOff = 12;
inline constexpr std::uint8_t kAskInboundFlow = 13;
inline constexpr std::uint8_t kNoInboundFlow = 14;
inline constexpr std::uint8_t kLastControl = 19;

// Line state: break, framing, parity and overrun errors.
inline constexpr std::uint8_t kLineErrors = 0x1E;
// Modem state: the lines and their changes (CD, DSR, CTS; not the ring indicator).
inline constexpr std::uint8_t kCd = 0x80;
inline constexpr std::uint8_t kDsr = 0x20;
inline constexpr std::uint8_t kCts = 0x10;
inline constexpr std::uint8_t kDeltaCts = 0x01;
inline constexpr std::uint8_t kModemMask = kCd | kDsr | kCts | 0x08 | 0x02 | kDeltaCts;

inline constexpr std::uint32_t kBitsPerSecond = 9600;
inline constexpr std::uint8_t kDataBits = 8;

}  // namespace kesta::com_port
