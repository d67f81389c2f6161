// The controller's control bytes by their ASCII names. A control byte goes out either alone
// (send_byte(ETX)) or as a line of its own (send_line(ETX): the byte and the terminator).
#pragma once

#include <cstdint>
#include <string_view>

namespace kesta {

struct ControlByte {
  char text[2];
  constexpr operator std::string_view() const { return {text, 1}; }
  constexpr operator std::uint8_t() const { return static_cast<std::uint8_t>(text[0]); }
};

// Command mode: every command line is sent after it.
inline constexpr ControlByte ETX{{0x03, 0}};
// End of command mode: display text follows.
inline constexpr ControlByte EOT{{0x04, 0}};
// Opens and closes the special-font text.
inline constexpr ControlByte SO{{0x0E, 0}};
inline constexpr ControlByte SI{{0x0F, 0}};

}  // namespace kesta
