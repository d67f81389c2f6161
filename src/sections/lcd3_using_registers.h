// LCD3: the controller's registers, read back over the serial line and shown in hexadecimal
// and binary, before and after register 1 is written.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kesta {

class Console;
class Demo;

inline constexpr int kRegisterCount = 20;

// The section's two tables, indexed by register number: each reply as read, and its display
// form (the second and third characters as two groups of four binary digits).
struct RegisterTables {
  std::array<std::string, kRegisterCount> register_reply;
  std::array<std::string, kRegisterCount> register_bits;
};

// Four binary digits, most significant first, for a text of at most one character: "0" to
// "9" and the capitals "A" to "F" give their values; anything else, lower case included,
// and the empty text give 0000.
std::string hex_digit_bits(std::string_view character);
// Sets entry `n` of register_bits from entry `n` of register_reply.
void reply_to_bits(RegisterTables& tables, int n);
// Register n's screen row (row n + 2) in the current foreground colour.
void show_register_row(Console& console, const RegisterTables& tables, int n);
// Requests, reads, converts and shows registers 0 to 19 in order.
void read_register_table(Demo& demo, RegisterTables& tables);

// The section over the caller's tables, which keep their contents afterwards.
void lcd3_using_registers(Demo& demo, RegisterTables& tables);
// The section over tables of its own that outlive it, as the driver runs it.
void lcd3_using_registers(Demo& demo);

}  // namespace kesta
