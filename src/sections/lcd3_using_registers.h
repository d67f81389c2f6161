// LCD3: the controller's registers, read back over the serial line and shown in hexadecimal
// and binary, before and after register 1 is written.
#pragma once

#include <string>
#include <string_view>

#include "driver/demo.h"

namespace kesta {

// Four binary digits, most significant first, for a text of at most one character: "0" to
// "9" and the capitals "A" to "F" give their values; anything else, lower case included,
// and the empty text give 0000.
std::string hex_digit_bits(std::string_view character);
// The display form of a reply: its second and third characters as two groups of four bits.
std::string reply_bits(const std::string& reply);
// Sets entry `n` of register_bits from entry `n` of register_reply.
void reply_to_bits(RegisterTables& tables, int n);
// Register n's screen row (row n + 2) in the current foreground colour.
void show_register_row(Console& console, const RegisterTables& tables, int n);
// Register n's row as the screen shows it from column 10, for `reply`.
std::string register_row_text(int n, const std::string& reply);
// Requests, reads, converts and shows registers 0 to 19 in order.
void read_register_table(Demo& demo, RegisterTables& tables);

// The section, over the run's register tables, which keep their contents afterwards.
void lcd3_using_registers(Demo& demo);

}  // namespace kesta
