/*
 * Tests the telnet reader and the append functions against literal byte sequences, and against
 * each other. Transcript turns the handler's calls into strings, so a whole reading compares as
 * one list. expect_same_however_split repeats a reading with the stream cut at each place, because
 * the reader's state must survive the end of a feed at any point of a command.
 */
#include "platform/remote/telnet_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kesta::telnet {
namespace {

// The cast keeps the low eight bits, so values belong in 0 to 255.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// A view only: the string must outlive it and stay unchanged while it is in use.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writes down what the reader found, one entry per event, so that runs can be compared.
class Transcript final : public Handler {
 public:
  void on_data(std::uint8_t byte) override { events.push_back("data" + hex({&byte, 1})); }
  void on_negotiation(std::uint8_t verb, std::uint8_t option) override {
    const char* names[] = {"WILL", "WONT", "DO", "DONT"};
    // The verbs run upward from kWill (251) in the order of `names`, so kDont (254) gives index 3.
    // A verb outside that range would index past the array.
    events.push_back(std::string(names[verb - kWill]) + " " + std::to_string(option));
  }
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    events.push_back("SB " + std::to_string(option) + hex(payload));
  }
  std::vector<std::string> events;

 private:
  static std::string hex(std::span<const std::uint8_t> payload) {
    std::string text;
    for (std::uint8_t b : payload) {
      // Exactly fits a space, two hex digits and the terminating null.
      char two[4];
      std::snprintf(two, sizeof two, " %02x", b);
      text += two;
    }
    return text;
  }
};

std::vector<std::string> read_whole(const std::vector<std::uint8_t>& stream) {
  Reader reader;
  Transcript t;
  reader.feed(stream, t);
  return t.events;
}

// The same stream cut into two reads at every place, and fed a byte at a time, reads the
// same as in one piece.
void expect_same_however_split(const std::vector<std::uint8_t>& stream,
                               const std::vector<std::string>& expected) {
  // Stops here if the uncut stream already reads wrong, as the split runs would only repeat that
  // failure. It leaves this helper, not the calling test.
  ASSERT_EQ(read_whole(stream), expected);
  // Runs to size() inclusive, so the first and last cuts also feed an empty span, which must
  // change nothing.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    Reader reader;
    Transcript t;
    reader.feed(std::span(stream).first(cut), t);
    reader.feed(std::span(stream).subspan(cut), t);
    EXPECT_EQ(t.events, expected) << "cut at " << cut;
  }
  Reader reader;
  Transcript t;
  // The span points at the loop variable, which is enough because feed finishes with the byte
  // before it returns.
  for (std::uint8_t b : stream) reader.feed(std::span(&b, 1), t);
  EXPECT_EQ(t.events, expected) << "a byte at a time";
}

TEST(TelnetCodecTest, ADoubledIacIsOneDataByteInEitherDirection) {
  std::string sent;
  // The two neighbouring FFs must become four: a run of IACs is doubled byte by byte, and the
  // reader pairs them off again from the left.
  for (int b : {0x41, 0xFF, 0x0D, 0xFF, 0xFF}) append_data(sent, static_cast<std::uint8_t>(b));
  EXPECT_EQ(sent, std::string("\x41\xff\xff\x0d\xff\xff\xff\xff", 8));
  expect_same_however_split(bytes({0x41, 0xFF, 0xFF, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF}),
                            {"data 41", "data ff", "data 0d", "data ff", "data ff"});
}

TEST(TelnetCodecTest, EveryByteValueCrossesEscapedAndUnescaped) {
  std::string sent;
  for (int b = 0; b < 256; ++b) append_data(sent, static_cast<std::uint8_t>(b));
  // 255 values take one byte each and 0xFF takes two.
  EXPECT_EQ(sent.size(), 257u);
  Reader reader;
  Transcript t;
  reader.feed(span_of(sent), t);
  ASSERT_EQ(t.events.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    char expected[16];
    std::snprintf(expected, sizeof expected, "data %02x", b);
    EXPECT_EQ(t.events[b], expected);
  }
}

// ser2net's greeting, then the answer to our baud rate (9600 = 00 00 25 80) and a line of
// data: as recorded from the real server.
TEST(TelnetCodecTest, NegotiationsAndSubnegotiationsAmongDataReadTheSameHoweverSplit) {
  // Each FF FB or FF FD takes one more byte as its option, so the 30 after FF FD 2C is data. The
  // closing 42 0D shows that the reader is back in data after FF F0.
  const auto stream = bytes({0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01,
                             0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C, 0x30, 0xFF, 0xFA,
                             0x2C, 0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0, 0x42, 0x0D});
  expect_same_however_split(
      stream, {"WILL 3", "DO 3", "WILL 1", "DONT 1", "DO 0", "WILL 0", "DO 44", "data 30",
               "SB 44 65 00 00 25 80", "data 42", "data 0d"});
}

TEST(TelnetCodecTest, AnIacInsideASubnegotiationIsDoubledAndUndoubled) {
  std::string sent;
  append_subnegotiation(sent, kComPort, bytes({0x0A, 0xFF}));
  EXPECT_EQ(sent, std::string("\xff\xfa\x2c\x0a\xff\xff\xff\xf0", 8));
  // Of the three FFs the first two are one payload byte, and the third with F0 ends the
  // subnegotiation. Pairing them otherwise would lose the end and swallow the 31.
  expect_same_however_split(bytes({0xFF, 0xFA, 0x2C, 0x6B, 0xFF, 0xFF, 0xFF, 0xF0, 0x31}),
                            {"SB 44 6b ff", "data 31"});
}

TEST(TelnetCodecTest, OtherCommandsAndBrokenSubnegotiationsAreDropped) {
  // NOP and GA between data; a subnegotiation broken off by a negotiation, which counts; an
  // overlong one, dropped whole, after which data reads on.
  std::vector<std::uint8_t> stream = bytes({0x41, 0xFF, 0xF1, 0x42, 0xFF, 0xF9, 0x43});
  // FF FB breaks off the payload 6B 10, which must leave no entry. The 44 then reads as data: the
  // reader does not go back into the broken subnegotiation.
  for (int b : {0xFF, 0xFA, 0x2C, 0x6B, 0x10, 0xFF, 0xFB, 0x00, 0x44}) stream.push_back(b);
  for (int b : {0xFF, 0xFA, 0x2C}) stream.push_back(b);
  // 65 bytes, one more than the reader keeps, so this is the shortest payload that is dropped.
  stream.insert(stream.end(), Reader::kLongestSubnegotiation + 1, 0x20);
  for (int b : {0xFF, 0xF0, 0x45}) stream.push_back(b);
  expect_same_however_split(stream,
                            {"data 41", "data 42", "data 43", "WILL 0", "data 44", "data 45"});
}

TEST(TelnetCodecTest, NegotiationIsThreeBytes) {
  std::string sent;
  append_negotiation(sent, kWill, kComPort);
  append_negotiation(sent, kDont, kEcho);
  // Both calls append to the same string, so the second must leave the first three bytes as they
  // were.
  EXPECT_EQ(sent, std::string("\xff\xfb\x2c\xff\xfe\x01", 6));
}

}  // namespace
}  // namespace kesta::telnet
