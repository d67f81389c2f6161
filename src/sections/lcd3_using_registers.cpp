// LCD3: asks the controller for registers 0 to 19, shows each reply and its bits, writes
// register 1 and reads them all again so that the change can be seen. The only section that
// reads from the controller; it never looks at cts_used.
#include "sections/lcd3_using_registers.h"

#include "driver/demo.h"
#include "link/commands.h"
#include "text/number_forms.h"

namespace kesta {

namespace {

constexpr int kBrightWhite = 15;
constexpr int kWhite = 7;

// A register's row: the label from column 10, the reply and its bits from column 35.
constexpr int kLabelColumn = 10;
constexpr int kValueColumn = 35;
constexpr char kLabel[] = "Contents of Register ";
constexpr char kBeforeReply[] = " = ";
constexpr char kBeforeBits[] = "  =  ";

// The status line of row 1; every text there is 34 characters, so each covers the last.
void show_status(Console& console, std::string_view text) {
  console.move_cursor(1, 20);
  console.print_line(text);
}

// The character at `index` as a text of one character, or the empty text past the end.
std::string_view character_at(const std::string& text, std::size_t index) {
  return index < text.size() ? std::string_view(text).substr(index, 1) : std::string_view();
}

}  // namespace

std::string hex_digit_bits(std::string_view character) {
  int value = 0;
  if (!character.empty() && character[0] >= '0' && character[0] <= '9') value = character[0] - '0';
  if (character == "F") value = 15;
  if (character == "E") value = 14;
  if (character == "D") value = 13;
  if (character == "C") value = 12;
  if (character == "B") value = 11;
  if (character == "A") value = 10;
  std::string bits;
  for (int weight : {8, 4, 2, 1}) {
    if (value - weight >= 0) {
      bits += '1';
      value -= weight;
    } else {
      bits += '0';
    }
  }
  return bits;
}

std::string reply_bits(const std::string& reply) {
  // The first character is not part of the value: the second is its high digit, the third
  // its low one.
  std::string bits = hex_digit_bits(character_at(reply, 1));
  bits += ' ';
  bits += hex_digit_bits(character_at(reply, 2));
  return bits;
}

void reply_to_bits(RegisterTables& tables, int n) {
  tables.register_bits[n] = reply_bits(tables.register_reply[n]);
}

std::string register_row_text(int n, const std::string& reply) {
  std::string row = kLabel + number_item(static_cast<float>(n));
  row.resize(kValueColumn - kLabelColumn, ' ');
  return row + kBeforeReply + reply + kBeforeBits + reply_bits(reply);
}

void show_register_row(Console& console, const RegisterTables& tables, int n) {
  console.move_cursor(n + 2, kLabelColumn);
  console.print_text(kLabel);
  console.print_number(static_cast<float>(n));
  console.move_cursor(n + 2, kValueColumn);
  console.print_text(kBeforeReply);
  console.print_text(tables.register_reply[n]);
  console.print_text(kBeforeBits);
  console.print_line(tables.register_bits[n]);
}

void read_register_table(Demo& demo, RegisterTables& tables) {
  for (int n = 0; n < kRegisterCount; ++n) {
    demo.link.send_number_line("?", static_cast<float>(n));
    tables.register_reply[n] = demo.link.read_item();
    reply_to_bits(tables, n);
    show_register_row(demo.console, tables, n);
  }
}

void lcd3_using_registers(Demo& demo) {
  RegisterTables& tables = demo.registers;
  Console& console = demo.console;
  ControllerLink& link = demo.link;
  Waits& waits = demo.waits;

  console.clear_screen();
  link.send_line(ETX);
  show_status(console, "Setting the PL790 to Command Mode ");
  link.send_line("I 0");
  show_status(console, "Resetting the PL790, Clearing LCD ");
  waits.pause_long();
  link.send_line("Mode Register Contents will display on computer screen");
  link.send_line(ETX);
  show_status(console, "Setting the PL790 to Command Mode ");
  show_status(console, "Reading PL790 Registers over Com1 ");
  read_register_table(demo, tables);
  // Register 1 stands out before it is written and after it is read again.
  console.set_foreground(kBrightWhite);
  show_register_row(console, tables, 1);
  waits.pause_mid();
  console.set_foreground(kWhite);
  link.send_line("M 1,0BFh");
  waits.pause_long();
  show_status(console, "Reading PL790 Registers again     ");
  read_register_table(demo, tables);
  console.set_foreground(kBrightWhite);
  show_register_row(console, tables, 1);
  console.move_cursor(23, 20);
  console.print_line("Returning Control to LCD");
  console.set_foreground(kWhite);
  demo.section_end_prompt();
}

}  // namespace kesta
