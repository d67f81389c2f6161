/*
 * Drives the controller with control bytes, command lines and text and checks what each leaves
 * behind. Results are read from the replies to register questions, the controller's own accessors,
 * its counters and the pixels. Where a count or register may already have moved, a test takes a
 * reading first and compares against it afterwards.
 */
#include "sim/controller.h"

#include <gtest/gtest.h>

#include "testing/sim/sim_fixture.h"

namespace pl790 {
namespace {

using ControllerTest = SimFixture;

TEST_F(ControllerTest, EtxAndEotSwitchModesAndResetLeavesTextMode) {
  EXPECT_FALSE(c_.command_mode());
  send("\x03");
  EXPECT_TRUE(c_.command_mode());
  send("\x04");
  EXPECT_FALSE(c_.command_mode());
  command("I 0");
  EXPECT_FALSE(c_.command_mode());
  // Text straight after the reset is shown, not taken for a command.
  send("Hi");
  EXPECT_TRUE(cell_shows(0, 0, 'H'));
  EXPECT_EQ(c_.stats().malformed, 0u);
}

TEST_F(ControllerTest, RegistersReadBackTheirResetValues) {
  // Replies are three hexadecimal digits: "027" is 39, the characters in a line, and "026" is 38,
  // the last column.
  const char* expected[kRegisters] = {"007", "080", "000", "000", "027", "000", "000",
                                      "026", "007", "000", "000", "000", "000", "000",
                                      "000", "000", "000", "000", "079", "010"};
  for (int n = 0; n < kRegisters; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ask(n), expected[n]);
  }
}

TEST_F(ControllerTest, RegisterWriteShowsInTheNextReply) {
  EXPECT_EQ(ask(1), "080");
  command("M 1,0BFh");
  EXPECT_EQ(ask(1), "0BF");
  EXPECT_EQ(c_.reg(1), 0xBF);
  command("M 17,5");
  EXPECT_EQ(ask(17), "005");
  // A reset brings every register back.
  command("I 0");
  EXPECT_EQ(ask(1), "080");
  EXPECT_EQ(ask(17), "000");
}

TEST_F(ControllerTest, ModeRegisterBitZeroChoosesScrollingOrWrapping) {
  EXPECT_TRUE(c_.scrolling());
  // 06h and 07h differ in bit 0 alone, so the switch can only come from that bit.
  command("M 0,06h");
  EXPECT_FALSE(c_.scrolling());
  EXPECT_EQ(ask(0), "006");
  command("M 0,07h");
  EXPECT_TRUE(c_.scrolling());
}

TEST_F(ControllerTest, StateRegistersFollowTheController) {
  command("C 3,5");
  EXPECT_EQ(ask(2), "003");
  EXPECT_EQ(ask(3), "005");
  command("V 97h");
  // Registers 5 to 8 hold the window's corners: left column 1Eh (30), top row 2, right column 27h
  // (39), bottom row 3.
  EXPECT_EQ(ask(5), "01E");
  EXPECT_EQ(ask(6), "002");
  EXPECT_EQ(ask(7), "027");
  EXPECT_EQ(ask(8), "003");
  EXPECT_EQ(ask(9), "097");
  command("G 0,10,6");
  command("G 1,0FFH");
  EXPECT_EQ(ask(10), "00A");
  EXPECT_EQ(ask(11), "006");
  EXPECT_EQ(ask(12), "001");
  // L adds bit 4 to the mode register: 07h becomes 17h.
  command("L");
  EXPECT_EQ(ask(0), "017");
}

TEST_F(ControllerTest, ReadOnlyRegistersRefuseWrites) {
  for (int n : {2, 3, 5, 9, 12, 13, 18, 19}) {  // not 14: it counts this very refusal
    SCOPED_TRACE(n);
    const std::string before = ask(n);
    const auto malformed = c_.stats().malformed;
    command("M " + std::to_string(n) + ",1");
    EXPECT_EQ(c_.stats().malformed, malformed + 1);
    EXPECT_EQ(ask(n), before);
  }
}

TEST_F(ControllerTest, LineLengthRegisterWidensTheFullWindow) {
  // At the reset length of 39 the X's fill row 0 and Y falls to row 1. At 28h, which is 40, Y
  // still fits in column 39; decimal 41 is refused.
  text(std::string(39, 'X') + "Y");
  EXPECT_TRUE(cell_shows(1, 0, 'Y'));
  command("I 0");
  command("M 4,28h");
  text(std::string(39, 'X') + "Y");
  EXPECT_TRUE(cell_shows(0, 39, 'Y'));
  command("M 4,41");
  EXPECT_EQ(c_.stats().malformed, 1u);
}

TEST_F(ControllerTest, MalformedAndUnknownLinesAreCountedAndChangeNothing) {
  // Register 20, x 240 and V 256 each lie one past the last good value; "G 5,1,2" announces five
  // bytes and brings two.
  const std::string lines[] = {
      "Z 1",
      "B 1,2,3",
      "B 10,60,240,5",
      "F 16,0,0,0,0,0,0,0,0",
      "F 1,40h,0,0,0,0,0,0,0",
      "I 9",
      "/I 0",
      "/I 4",
      "V-3",
      "V 2.5",
      "V 256",
      "M 20,1",
      "M 1,100h",
      "G 5,1,2",
      "G 0,64,0",
      "G 31,1",
      "H 3,1,2",
      "C 8,0",
      "C 0,40",
      "?",
      "? 20 ",
      "L 1",
      "/W 5,0,4,7",
      "W 0,0,1,1",
      "b 1,2,3,4",
      "0FFh",
      "G 10,0FFH,,1,2,3,4,5,6,7,8",
  };
  // Counts are compared around each line, so one that is counted twice, or carried out as well as
  // refused, fails under its own trace.
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    const Stats before = c_.stats();
    command(line);
    EXPECT_EQ(c_.stats().malformed, before.malformed + 1);
    EXPECT_EQ(c_.stats().commands, before.commands);
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) ASSERT_FALSE(px(x, y)) << x << "," << y;
  }
  EXPECT_EQ(c_.reg(reg::kMalformedLines), std::size(lines));
  EXPECT_EQ(ask(0), "007");  // and it still answers
}

TEST_F(ControllerTest, OtherDefectsAreCountedToo) {
  text("\x01");
  text("\x0A");
  text("\xFF");
  EXPECT_EQ(c_.stats().malformed, 3u);
  // The literal is split because "\x03B" would be read as one hexadecimal escape.
  send(
      "\x03"
      "B 10,2");  // cut short by EOT
  send("\x04");
  EXPECT_EQ(c_.stats().malformed, 4u);
  command(std::string(200, 'B'));
  EXPECT_EQ(c_.stats().malformed, 5u);
  // ETX sent as a line of its own gives an empty line, which is no defect.
  send("\x03\r\x03\r");
  EXPECT_EQ(c_.stats().malformed, 5u);
  EXPECT_EQ(c_.stats().commands, 0u);
}

}  // namespace
}  // namespace pl790
