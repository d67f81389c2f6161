#include "sim/main/com_port_server.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "platform/remote/com_port_client.h"
#include "platform/remote/com_port_codes.h"

namespace pl790sim {
namespace {

using namespace kesta::com_port;
namespace telnet = kesta::telnet;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// kesta's own client on one end, the server on the other, the bytes handed across in memory.
struct Pair {
  kesta::ComPortClient client;
  ComPortServer server;
  std::string at_server;  // data the server has taken
  std::deque<kesta::ReceivedByte> at_client;

  void pump() {
    for (int round = 0; round < 20; ++round) {
      const std::string up = client.take_output();
      at_server += server.receive(bytes_of(up));
      const std::string down = server.take_output();
      client.receive(bytes_of(down), at_client);
      if (up.empty() && down.empty()) return;
    }
    ADD_FAILURE() << "the two ends never fall quiet";
  }
};

TEST(ComPortServerTest, KestasClientSetsTheLineAndHearsCtsBothWays) {
  Pair p;
  p.pump();
  ASSERT_TRUE(p.client.ready()) << p.client.refusal().value_or(p.client.unanswered());
  EXPECT_TRUE(p.client.reports_modem_lines());
  EXPECT_TRUE(p.server.line().as_the_controller());
  EXPECT_TRUE(p.server.dtr());
  EXPECT_TRUE(p.client.cts());
  p.server.set_cts(false);
  p.pump();
  EXPECT_FALSE(p.client.cts());
  p.server.set_cts(true);
  p.pump();
  EXPECT_TRUE(p.client.cts());
  // Data both ways, an IAC byte among it.
  for (std::uint8_t b : {std::uint8_t{0x03}, std::uint8_t{0xFF}, std::uint8_t{'\r'}}) {
    p.client.send_data(b);
  }
  p.server.send_data("0\xFF\r");
  p.pump();
  EXPECT_EQ(p.at_server, "\x03\xFF\r");
  std::string heard;
  for (const auto& b : p.at_client) heard += static_cast<char>(b.byte);
  EXPECT_EQ(heard, "0\xFF\r");
}

// The server's answers to one host's commands, as (code, value) pairs.
class Answers final : public telnet::Handler {
 public:
  void on_data(std::uint8_t) override {}
  void on_negotiation(std::uint8_t, std::uint8_t) override {}
  void on_subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) override {
    if (option == telnet::kComPort && !payload.empty()) {
      got.emplace_back(payload[0], std::vector<std::uint8_t>(payload.begin() + 1, payload.end()));
    }
  }
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> got;
};

std::string command(std::uint8_t code, std::vector<std::uint8_t> value) {
  value.insert(value.begin(), code);
  std::string out;
  telnet::append_subnegotiation(out, telnet::kComPort, value);
  return out;
}

TEST(ComPortServerTest, EachSettingIsAnsweredWithWhatWasSet) {
  const struct {
    std::uint8_t code;
    std::vector<std::uint8_t> asked;
    std::vector<std::uint8_t> answered;
    const char* line;
  } cases[] = {
      {kSetBaudRate, {0, 0, 0x4B, 0x00}, {0, 0, 0x4B, 0x00}, "19200 8N1"},
      {kSetBaudRate, {0, 0, 0, 0}, {0, 0, 0x4B, 0x00}, "19200 8N1"},   // a question
      {kSetBaudRate, {0, 0, 0, 10}, {0, 0, 0x4B, 0x00}, "19200 8N1"},  // no UART's speed
      {kSetBaudRate, {0, 0, 0x25, 0x80}, {0, 0, 0x25, 0x80}, "9600 8N1"},
      {kSetDataSize, {7}, {7}, "9600 7N1"},
      {kSetDataSize, {9}, {7}, "9600 7N1"},
      {kSetParity, {3}, {3}, "9600 7E1"},
      {kSetStopSize, {3}, {3}, "9600 7E1.5"},
      {kSetControl, {kXonXoff}, {kNoFlowControl}, "9600 7E1.5"},  // it cannot send XOFF
      {kSetControl, {kAskDtr}, {kDtrOff}, "9600 7E1.5"},
      {kSetControl, {kRtsOn}, {kRtsOn}, "9600 7E1.5"},
      {kPurgeData, {kPurgeBoth}, {kPurgeBoth}, "9600 7E1.5"},
  };
  ComPortServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " code " + std::to_string(c.code));
    EXPECT_EQ(server.receive(bytes_of(command(c.code, c.asked))), "");
    Answers answers;
    telnet::Reader reader;
    const std::string out = server.take_output();
    reader.feed(bytes_of(out), answers);
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].first, c.code + kServerOffset);
    EXPECT_EQ(answers.got[0].second, c.answered);
    EXPECT_EQ(server.line().text(), c.line);
  }
  EXPECT_FALSE(server.line().as_the_controller());
}

TEST(ComPortServerTest, APurgeDropsWhatTheHostSentBeforeIt) {
  ComPortServer server;
  const std::string read = "old" + command(kPurgeData, {kPurgeToSend}) + "new";
  EXPECT_EQ(server.receive(bytes_of(read)), "new");
  EXPECT_TRUE(server.take_purge_request());
  EXPECT_FALSE(server.take_purge_request());
  // What the server's port received is the model's replies, which go at once: nothing to drop.
  EXPECT_EQ(server.receive(bytes_of("a" + command(kPurgeData, {kPurgeReceived}) + "b")), "ab");
  EXPECT_FALSE(server.take_purge_request());
}

TEST(ComPortServerTest, CtsIsToldOnlyWhenItChangesAndTheHostAsked) {
  ComPortServer server;
  server.receive(bytes_of(command(kSetModemStateMask, {kDsr})));  // not CTS
  server.take_output();
  server.set_cts(false);
  EXPECT_EQ(server.take_output(), "");
  server.receive(bytes_of(command(kSetModemStateMask, {kModemMask})));
  server.take_output();
  server.set_cts(false);  // no change
  EXPECT_EQ(server.take_output(), "");
  server.set_cts(true);
  Answers answers;
  telnet::Reader reader;
  const std::string out = server.take_output();
  reader.feed(bytes_of(out), answers);
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].first, kNotifyModemState + kServerOffset);
  EXPECT_EQ(answers.got[0].second, std::vector<std::uint8_t>{kCd | kDsr | kCts | kDeltaCts});
}

}  // namespace
}  // namespace pl790sim
