#include "sections/lcd3_using_registers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/case_names.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using testing::ElementsAreArray;

constexpr char kEndText[] = "End of LCD3: Using Registers.     <F2> to quit";

TEST(HexDigitBitsTest, GivesFourBitsForDigitsAndCapitalsAndZeroForAnythingElse) {
  const struct {
    const char* character;
    const char* bits;
  } cases[] = {
      {"0", "0000"}, {"9", "1001"}, {"7", "0111"}, {"A", "1010"}, {"B", "1011"}, {"F", "1111"},
      {"b", "0000"}, {"f", "0000"}, {"G", "0000"}, {" ", "0000"}, {"", "0000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_digit_bits(c.character), c.bits) << "\"" << c.character << "\"";
  }
}

TEST(ReplyToBitsTest, ConvertsTheSecondAndThirdCharactersOnly) {
  const struct {
    const char* reply;
    const char* bits;
  } cases[] = {
      {"0BF", "1011 1111"}, {"003", "0000 0011"}, {"X9A77", "1001 1010"},
      {"3F", "1111 0000"},  {"7", "0000 0000"},   {"", "0000 0000"},
  };
  RegisterTables tables;
  for (const auto& c : cases) {
    tables.register_reply[4] = c.reply;
    tables.register_bits[4] = "left over";
    reply_to_bits(tables, 4);
    EXPECT_EQ(tables.register_bits[4], c.bits) << "\"" << c.reply << "\"";
  }
}

// Register n's screen row as it stands at the left of the screen: "Contents of Register "
// and the number item from column 10, then from column 35 the reply and its bits.
std::string register_row(int n, const std::string& reply, const std::string& bits) {
  std::string row = std::string(9, ' ') + "Contents of Register " + " " + std::to_string(n) + " ";
  row.resize(34, ' ');
  return row + " = " + reply + "  =  " + bits;
}

// One reading, with the replies as a controller might send them. The item reader sees them
// as one stream: a comma puts the rest of a reply into the next register, and a reply ended
// by a line feed runs on into the reply that the next request brings.
TEST(ReadRegisterTableTest, RequestsTwentyRegistersAndShowsEachReplyAsRead) {
  VirtualWorld world;
  world.wire.reply_to_requests({
      "3F\r",                 // 0
      " 0BF\r",               // 1: leading blanks are not characters of the reply
      "03\r",                 // 2
      "003\r",                // 3
      "b f\r",                // 4
      "0bf\r",                // 5: lower case converts as 0
      "7\r",                  // 6: one character
      "0A9\r\n",              // 7: the line feed is skipped by the next read
      " \t0C5  \r",           // 8
      "0D1,0E2\r",            // 9 and 10
      "12\n",                 // 11, with the next reply:
      "34\r",                 //     "1234"
      "0B3,0C4\r",            // 12 and 13
      "5A\n\r",               // 14: a carriage return after a line feed does not end it
      "6\r",                  //     "5A6"
      "0FF\r",      "000\r",  // 15, 16
      "099\r",      "011\r",  // 17, 18
      "022\r",                // 19
  });
  RegisterTables tables;
  auto end = world.run([&] {
    world.open(true);
    read_register_table(world.demo, tables);
  });
  ASSERT_FALSE(end.has_value());

  std::vector<std::string> requests;
  for (int n = 0; n < 20; ++n) requests.push_back("number:? " + std::to_string(n) + " ");
  EXPECT_THAT(world.log.script(), ElementsAreArray(requests));
  EXPECT_EQ(world.wire.replies_left(), 0u);

  const std::array<std::string, 20> replies{"3F",  "0BF", "03",  "003", "b f",  "0bf", "7",
                                            "0A9", "0C5", "0D1", "0E2", "1234", "0B3", "0C4",
                                            "5A6", "0FF", "000", "099", "011",  "022"};
  const std::array<std::string, 20> bits{
      "1111 0000", "1011 1111", "0011 0000", "0000 0011", "0000 0000", "0000 0000", "0000 0000",
      "1010 1001", "1100 0101", "1101 0001", "1110 0010", "0010 0011", "1011 0011", "1100 0100",
      "1010 0110", "1111 1111", "0000 0000", "1001 1001", "0001 0001", "0010 0010"};
  EXPECT_EQ(tables.register_reply, replies);
  EXPECT_EQ(tables.register_bits, bits);

  EXPECT_EQ(world.trimmed_row(2), "         Contents of Register  0   = 3F  =  1111 0000");
  EXPECT_EQ(world.trimmed_row(13), "         Contents of Register  11  = 1234  =  0010 0011");
  for (int n = 0; n < 20; ++n) {
    EXPECT_EQ(world.trimmed_row(n + 2), register_row(n, replies[n], bits[n])) << "register " << n;
  }
  EXPECT_EQ(world.trimmed_row(1), "");
  EXPECT_EQ(world.trimmed_row(22), "");
}

// The replies of a reading: register n holds n * 13 modulo 256 as "0" and two hex digits,
// except where `overrides` says otherwise.
std::vector<std::string> replies_for_reading(std::map<int, int> overrides = {}) {
  std::vector<std::string> replies;
  for (int n = 0; n < 20; ++n) {
    const int value = overrides.count(n) ? overrides[n] : n * 13 % 256;
    char text[8];
    std::snprintf(text, sizeof text, "0%02X\r", value);
    replies.push_back(text);
  }
  return replies;
}

std::string row_of_value(int n, int value) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "0%02X", value);
  return register_row(
      n, hex,
      std::bitset<4>(value >> 4).to_string() + " " + std::bitset<4>(value & 15).to_string());
}

// What the screen showed at the end of each wait.
class ScreenAtWaits final : public WaitObserver {
 public:
  explicit ScreenAtWaits(const Console& console) : console_(console) {}
  void on_wait(Instant, int, Instant) override { screens.push_back(console_.screen()); }
  std::vector<Screen> screens;

 private:
  const Console& console_;
};

std::string trimmed(const Screen& screen, int r) {
  std::string s = screen.row_text(r);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The colour of every written cell of a row, or -1 when they differ or none is written.
int row_colour(const Screen& screen, int r) {
  int colour = -1;
  for (int c = 1; c <= 80; ++c) {
    const Cell& cell = screen.cell(r, c);
    if (cell.ch == ' ') continue;
    if (colour != -1 && colour != cell.foreground) return -1;
    colour = cell.foreground;
  }
  return colour;
}

// Row 1 from column 20, blanks and all, as each send begins.
class StatusAtSends final : public TrafficObserver {
 public:
  explicit StatusAtSends(const Console& console) : console_(console) {}
  void on_send(Instant, Form, std::string_view) override {
    rows.push_back(console_.screen().row_text(1).substr(19, 34));
  }
  void on_receive(Instant, std::uint8_t) override {}
  std::vector<std::string> rows;

 private:
  const Console& console_;
};

class Lcd3Test : public testing::TestWithParam<bool> {};

TEST_P(Lcd3Test, ReadsTheRegistersTwiceAroundTheWriteOfRegisterOne) {
  const bool cts_used = GetParam();
  VirtualWorld world;
  ScreenAtWaits at_waits(world.console);
  world.waits.add_observer(&at_waits);
  StatusAtSends status(world.console);
  world.link.add_observer(&status);
  std::optional<Screen> at_prompt;
  world.demo.on_section_end = [&] { at_prompt = world.console.screen(); };
  world.wire.reply_to_requests(replies_for_reading());
  world.wire.reply_to_requests(replies_for_reading({{0, 0x5C}, {1, 0xBF}}));
  world.terminal.answer("");
  const RegisterTables& tables = world.demo.registers;
  auto end = world.run([&] {
    world.open(cts_used);
    world.demo.begin_section(3, kEndText);
    world.console.move_cursor(24, 1);
    world.console.print_line("End of LCD2: Large Fonts.         <F2> to quit");
    lcd3_using_registers(world.demo);
  });
  ASSERT_FALSE(end.has_value());

  // The same traffic whatever the CTS answer: no wait depends on it.
  std::vector<std::string> script{"line:<ETX>", "line:I 0", "wait:206",
                                  "line:Mode Register Contents will display on computer screen",
                                  "line:<ETX>"};
  for (int n = 0; n < 20; ++n) script.push_back("number:? " + std::to_string(n) + " ");
  script.insert(script.end(), {"wait:126", "line:M 1,0BFh", "wait:206"});
  for (int n = 0; n < 20; ++n) script.push_back("number:? " + std::to_string(n) + " ");
  EXPECT_THAT(world.log.script(), ElementsAreArray(script));
  int waited = 0;
  for (const LogEntry& e : world.log.entries()) {
    if (e.kind == LogEntry::Kind::kWait) waited += e.hundredths;
  }
  EXPECT_EQ(waited, 2 * 206 + 126);
  // Each status text covers the one before it completely, trailing blanks included.
  ASSERT_EQ(status.rows.size(), script.size() - 3);
  EXPECT_EQ(status.rows[1], "Setting the PL790 to Command Mode ");  // at "I 0"
  EXPECT_EQ(status.rows[2], "Resetting the PL790, Clearing LCD ");
  EXPECT_EQ(status.rows[4], "Reading PL790 Registers over Com1 ");   // the first request
  EXPECT_EQ(status.rows[25], "Reading PL790 Registers again     ");  // the second reading
  EXPECT_EQ(world.wire.replies_left(), 0u);
  EXPECT_EQ(tables.register_reply[1], "0BF");
  EXPECT_EQ(tables.register_bits[1], "1011 1111");
  EXPECT_EQ(tables.register_reply[0], "05C");

  ASSERT_EQ(at_waits.screens.size(), 3u);
  // During the reset's pause: the old prompt is cleared, the status line alone shows.
  const Screen& reset = at_waits.screens[0];
  EXPECT_EQ(trimmed(reset, 1), std::string(19, ' ') + "Resetting the PL790, Clearing LCD");
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(trimmed(reset, r), "") << "row " << r;

  // After the first reading: all twenty rows, register 1's in bright white.
  const Screen& first = at_waits.screens[1];
  EXPECT_EQ(trimmed(first, 1), std::string(19, ' ') + "Reading PL790 Registers over Com1");
  for (int n = 0; n < 20; ++n) {
    EXPECT_EQ(trimmed(first, n + 2), row_of_value(n, n * 13 % 256)) << "register " << n;
    EXPECT_EQ(row_colour(first, n + 2), n == 1 ? 15 : 7) << "register " << n;
  }
  EXPECT_EQ(first.foreground(), 15);
  EXPECT_EQ(at_waits.screens[2].foreground(), 7);
  EXPECT_EQ(trimmed(at_waits.screens[2], 1), trimmed(first, 1));

  // At the prompt, whose two lines scrolled the area twice: the second reading, register 1's
  // row and "Returning Control to LCD" in bright white.
  ASSERT_TRUE(at_prompt.has_value());
  const auto shown = [&](int r) { return trimmed(*at_prompt, r - 2); };
  EXPECT_EQ(shown(3), row_of_value(1, 0xBF));
  EXPECT_EQ(row_colour(*at_prompt, 3 - 2), 15);
  for (int n = 2; n < 20; ++n) {
    EXPECT_EQ(shown(n + 2), row_of_value(n, n * 13 % 256)) << "register " << n;
    EXPECT_EQ(row_colour(*at_prompt, n), 7) << "register " << n;
  }
  EXPECT_EQ(shown(22), "");
  EXPECT_EQ(shown(23), std::string(19, ' ') + "Returning Control to LCD");
  EXPECT_EQ(at_prompt->cell(23 - 2, 20).ch, 'R');
  EXPECT_EQ(row_colour(*at_prompt, 23 - 2), 15);
  EXPECT_EQ(trimmed(*at_prompt, 22), kEndText);
  EXPECT_EQ(row_colour(*at_prompt, 22), 7);
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, Lcd3Test, testing::Bool(), cts_case_name);

TEST(Lcd3WireTest, RequestsAndEtxGoOutAsLines) {
  VirtualWorld world;
  world.wire.reply_to_requests(replies_for_reading());
  world.wire.reply_to_requests(replies_for_reading());
  world.terminal.answer("");
  world.run([&] {
    world.open(true);
    lcd3_using_registers(world.demo);
    world.link.close_link();
  });
  const std::string wire = world.wire.text();
  const std::string reading =
      "? 0 \r? 1 \r? 2 \r? 3 \r? 4 \r? 5 \r? 6 \r? 7 \r? 8 \r? 9 \r"
      "? 10 \r? 11 \r? 12 \r? 13 \r? 14 \r? 15 \r? 16 \r? 17 \r? 18 \r"
      "? 19 \r";
  EXPECT_EQ(wire, "\x03\rI 0\rMode Register Contents will display on computer screen\r\x03\r" +
                      reading + "M 1,0BFh\r" + reading);
}

}  // namespace
}  // namespace kesta
