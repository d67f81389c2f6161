#include "platform/remote/com_port_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesta {
namespace {

using namespace std::string_literals;

std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A COM-PORT subnegotiation as it goes on the wire (no IAC in these values).
std::string sb(std::initializer_list<int> payload) {
  std::string s = "\xff\xfa\x2c"s;
  for (int b : payload) s += static_cast<char>(b);
  return s + "\xff\xf0"s;
}

// Recorded from ser2net 4.3 (telnet(rfc2217) in front of a serialdev): its greeting, which
// offers and asks for SGA, offers ECHO and asks it off, asks for binary both ways and for
// the COM-PORT option.
const std::string kSer2netGreeting =
    "\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c"s;
// Its answers to the settings when its port is a pty: the line state, the modem state (all
// low), the purge, the flow control, speed, data size, parity and stop bits; DTR and RTS
// unanswered, since a pty has no modem lines.
const std::string kSer2netAnswersOnAPty = sb({106, 0}) + sb({107, 0}) + sb({112, 1}) +
                                          sb({105, 1}) + sb({101, 0, 0, 0x25, 0x80}) +
                                          sb({102, 8}) + sb({103, 1}) + sb({104, 1});
// What a port with modem lines answers besides: RTS off, DTR on.
const std::string kModemControlAnswers = sb({105, 12}) + sb({105, 8});

// The settings the client asks for, in its order.
const std::string kSettings = sb({5, 12}) + sb({5, 8}) + sb({5, 1}) + sb({1, 0, 0, 0x25, 0x80}) +
                              sb({2, 8}) + sb({3, 1}) + sb({4, 1}) + sb({10, 0x1E}) +
                              sb({11, 0xBB}) + sb({12, 1});

class ComPortClientTest : public testing::Test {
 protected:
  void receive(const std::string& bytes) { client_.receive(span_of(bytes), data_); }
  std::string data() {
    std::string out;
    for (const ReceivedByte& b : data_) out += static_cast<char>(b.byte);
    data_.clear();
    return out;
  }
  // Through the greeting and the answers of a server whose port has modem lines.
  void open_with_modem_lines() {
    client_.take_output();
    receive(kSer2netGreeting);
    client_.take_output();
    receive(kModemControlAnswers + kSer2netAnswersOnAPty);
    ASSERT_TRUE(client_.ready());
  }

  ComPortClient client_;
  std::deque<ReceivedByte> data_;
};

TEST_F(ComPortClientTest, NegotiatesWithSer2netAndAsksForTheLineOnceTheOptionIsAgreed) {
  // First it offers the option and binary transmission both ways.
  EXPECT_EQ(client_.take_output(), "\xff\xfb\x2c\xff\xfb\x00\xff\xfd\x00"s);
  EXPECT_FALSE(client_.ready());
  EXPECT_EQ(client_.unanswered(), "the COM-PORT option");
  receive(kSer2netGreeting);
  // SGA accepted both ways, ECHO refused; what it asked for that we offered needs no word.
  EXPECT_EQ(client_.take_output(), "\xff\xfd\x03\xff\xfb\x03\xff\xfe\x01"s + kSettings);
  EXPECT_FALSE(client_.ready());
  EXPECT_EQ(client_.unanswered(),
            "the speed, the data size, the parity, the stop bits, the flow control, the purge");
  receive(kSer2netAnswersOnAPty);
  EXPECT_TRUE(client_.ready());
  EXPECT_FALSE(client_.refusal().has_value());
  EXPECT_EQ(client_.unanswered(), "");
  EXPECT_EQ(client_.take_output(), "");
}

TEST_F(ComPortClientTest, TheSameSessionFedAByteAtATimeEndsTheSame) {
  const std::string stream = kSer2netGreeting + kSer2netAnswersOnAPty + "3F\r";
  for (char c : stream) receive(std::string(1, c));
  EXPECT_TRUE(client_.ready());
  EXPECT_EQ(data(), "3F\r");
}

TEST_F(ComPortClientTest, APortWithoutModemLinesCountsThemHighAsALocalPtyDoes) {
  receive(kSer2netGreeting + kSer2netAnswersOnAPty);
  ASSERT_TRUE(client_.ready());
  EXPECT_FALSE(client_.reports_modem_lines());
  // ser2net said all low (107 0), which on a pty means nothing.
  EXPECT_TRUE(client_.cts());
}

TEST_F(ComPortClientTest, ModemStateNotificationsMidStreamChangeCtsBetweenDataBytes) {
  open_with_modem_lines();
  EXPECT_TRUE(client_.reports_modem_lines());
  // The answers said CTS, DSR and CD low; then CTS and DSR high (0x31), CD low.
  EXPECT_FALSE(client_.cts());
  receive("AB" + sb({107, 0x31}) + "C");
  EXPECT_TRUE(client_.cts());
  receive("D" + sb({107, 0x21}));
  EXPECT_FALSE(client_.cts());
  EXPECT_EQ(data(), "ABCD");
}

TEST_F(ComPortClientTest, ALineErrorMarksTheNextByteOnly) {
  open_with_modem_lines();
  receive("x" + sb({106, 0x08}) + "yz" + sb({106, 0x60}) + "w");  // framing; then no error
  ASSERT_EQ(data_.size(), 4u);
  EXPECT_FALSE(data_[0].line_error);
  EXPECT_TRUE(data_[1].line_error);
  EXPECT_FALSE(data_[2].line_error);
  EXPECT_FALSE(data_[3].line_error);
}

TEST_F(ComPortClientTest, WhatThePortHeldBeforeThePurgeIsDropped) {
  receive(kSer2netGreeting + "old" + sb({106, 0}) + sb({112, 1}) + "new");
  EXPECT_EQ(data(), "new");
}

TEST_F(ComPortClientTest, DataBytesAreEscapedAndTheLineIsClosedWithDtrAndRtsLow) {
  open_with_modem_lines();
  client_.send_data(0xFF);
  client_.send_data(0x0D);
  client_.send_data('A');
  EXPECT_EQ(client_.take_output(),
            "\xff\xff\x0d"
            "A"s);
  receive("\xff\xff\x0d\x00"s);  // binary: the NUL is data
  EXPECT_EQ(data(), "\xff\x0d\x00"s);
  client_.set_dtr(false);
  client_.set_rts(false);
  EXPECT_EQ(client_.take_output(), sb({5, 9}) + sb({5, 12}));
  receive(sb({105, 9}) + sb({105, 12}));
  EXPECT_FALSE(client_.refusal().has_value());
}

TEST_F(ComPortClientTest, WithoutBinaryACarriageReturnTravelsAsCrNul) {
  receive("\xff\xfc\x00\xff\xfe\x00\xff\xfd\x2c"s);  // WONT BINARY, DONT BINARY, DO COM-PORT
  client_.take_output();
  receive(kSer2netAnswersOnAPty + "\r\0\r\n"s);
  EXPECT_EQ(data(), "\r\r\n");
  client_.send_data('\r');
  EXPECT_EQ(client_.take_output(), "\r\0"s);
}

TEST_F(ComPortClientTest, ARefusedSettingIsSaidInPlainWords) {
  struct Case {
    std::string server_says;
    const char* refusal;
  };
  const std::string greeting_without_option = "\xff\xfb\x03\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00"s;
  const Case cases[] = {
      {greeting_without_option + "\xff\xfe\x2c"s,
       "refused the COM-PORT option of RFC 2217 (for a raw TCP port, use tcp://)"},
      {kSer2netGreeting + sb({101, 0, 0, 0x12, 0xC0}), "set its port to 4800 bit/s, not 9600"},
      {kSer2netGreeting + sb({102, 7}), "set its port to 7 data bits, not 8"},
      {kSer2netGreeting + sb({103, 3}), "set its port to even parity, not none"},
      {kSer2netGreeting + sb({104, 2}), "set its port to 2 stop bits, not 1"},
      {kSer2netGreeting + sb({105, 3}), "kept hardware flow control on its port"},
      {kSer2netGreeting + sb({105, 9}), "left DTR low"},
      {kSer2netGreeting + sb({105, 11}), "left RTS high"},
  };
  for (const Case& c : cases) {
    ComPortClient client;
    std::deque<ReceivedByte> data;
    client.receive(span_of(c.server_says + kSer2netAnswersOnAPty), data);
    EXPECT_FALSE(client.ready()) << c.refusal;
    ASSERT_TRUE(client.refusal().has_value()) << c.refusal;
    EXPECT_EQ(*client.refusal(), c.refusal);
  }
}

TEST_F(ComPortClientTest, OtherOptionsAreRefusedAndNotAskedTwice) {
  client_.take_output();
  receive("\xff\xfb\x18\xff\xfd\x1f"s);  // WILL TERMINAL-TYPE, DO NAWS
  EXPECT_EQ(client_.take_output(), "\xff\xfe\x18\xff\xfc\x1f"s);
  receive(kSer2netGreeting);
  client_.take_output();
  receive("\xff\xfd\x2c\xff\xfb\x00"s);  // DO COM-PORT and WILL BINARY again: already agreed
  EXPECT_EQ(client_.take_output(), "");
}

}  // namespace
}  // namespace kesta
