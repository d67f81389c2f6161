// What the controller's work costs in time: a small microcontroller that draws into the LCD's
// memory byte by byte. Bytes arrive about every 1.04 ms at 9600 bit/s, so anything dearer than
// that fills the input buffer while it runs.
#pragma once

#include <cstdint>

#include "wire/wire_pace.h"

namespace pl790 {

using Nanos = std::int64_t;

inline constexpr Nanos kMicrosecond = 1'000;
inline constexpr Nanos kMillisecond = 1'000'000;
// One byte on the wire at 9600 bit/s, 8N1 (ten bits), to the nearest nanosecond.
inline constexpr Nanos kByteTime = wire::kByteTime.count();

namespace cost {
inline constexpr Nanos kByte = 50 * kMicrosecond;           // a byte into the line, a control byte
inline constexpr Nanos kCharacter = 500 * kMicrosecond;     // one 6 x 8 cell
inline constexpr Nanos kLargeCharacter = 2 * kMillisecond;  // four cells
inline constexpr Nanos kNewLine = 100 * kMicrosecond;
inline constexpr Nanos kScrollRow = 4 * kMillisecond;    // per text row of the window redrawn
inline constexpr Nanos kReset = 100 * kMillisecond;      // I 0: LCD re-initialised, all cleared
inline constexpr Nanos kClearAll = 40 * kMillisecond;    // I 1
inline constexpr Nanos kClearPlane = 20 * kMillisecond;  // I 4, I 5
inline constexpr Nanos kSetting = 500 * kMicrosecond;    // flags, windows, cursor, registers
inline constexpr Nanos kReply = 500 * kMicrosecond;      // ? until the reply starts
inline constexpr Nanos kFontCell = 1 * kMillisecond;
inline constexpr Nanos kBox = 10 * kMillisecond;
inline constexpr Nanos kFilledBox = 25 * kMillisecond;
inline constexpr Nanos kBarGraph = 15 * kMillisecond;
inline constexpr Nanos kRowStart = 1 * kMillisecond;   // G row: address set-up
inline constexpr Nanos kRowByte = 400 * kMicrosecond;  // G row: per byte written
inline constexpr Nanos kMalformed = 200 * kMicrosecond;
}  // namespace cost

}  // namespace pl790
