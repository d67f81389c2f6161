#include "sim/faults.h"

#include <gtest/gtest.h>

#include <limits>

#include "testing/sim/sim_fixture.h"

namespace pl790 {
namespace {

constexpr Nanos kSecond = 1'000'000'000;

Fault read_ok(std::string_view given) {
  auto parsed = parse_fault(given);
  if (auto* problem = std::get_if<std::string>(&parsed)) ADD_FAILURE() << *problem;
  return std::holds_alternative<Fault>(parsed) ? std::get<Fault>(parsed) : Fault{};
}

TEST(FaultGrammarTest, EachFormReadsToItsFault) {
  using K = Fault::Kind;
  EXPECT_EQ(read_ok("drop@1").kind, K::kDrop);
  EXPECT_EQ(read_ok("drop@12").byte, 12u);
  EXPECT_EQ(read_ok("flip@300").kind, K::kFlip);
  EXPECT_EQ(read_ok("flip@300").byte, 300u);
  const Fault forever = read_ok("cts-low@2.5");
  EXPECT_EQ(forever.kind, K::kCtsLow);
  EXPECT_EQ(forever.at, 2 * kSecond + kSecond / 2);
  EXPECT_EQ(forever.length, kNoTime);
  const Fault window = read_ok("cts-low@0+0.000000001");
  EXPECT_EQ(window.at, 0);
  EXPECT_EQ(window.length, 1);
  EXPECT_EQ(read_ok("hangup@41").at, 41 * kSecond);
  EXPECT_EQ(read_ok("mute").kind, K::kMute);
  EXPECT_EQ(read_ok("late=0.125").delay, kSecond / 8);
  const Fault reply = read_ok("reply=18:0FF");
  EXPECT_EQ(reply.reg, 18);
  EXPECT_EQ(reply.text, "0FF");
  EXPECT_EQ(read_ok("reply=0:x:y").text, "x:y");
  EXPECT_EQ(read_ok("slow=2.5").permille, 2500u);
  EXPECT_EQ(read_ok("slow=1000").permille, 1'000'000u);
  EXPECT_EQ(read_ok("late=1000000").delay, kMaxFaultTime);
}

TEST(FaultGrammarTest, ASpecThatCannotBeReadIsNamedWithWhatIsWrong) {
  const struct {
    const char* given;
    const char* says;
  } cases[] = {
      {"", "not one of drop@N"},
      {"drop", "not one of"},
      {"drop@0", "N must be a byte's number"},
      {"drop@-1", "N must be"},
      {"drop@1x", "N must be"},
      {"flip@99999999999999999999999", "N must be"},
      {"cts-low@", "T must be"},
      {"cts-low@1.", "T must be"},
      {"cts-low@.5", "T must be"},
      {"cts-low@1e3", "T must be"},
      {"cts-low@1+0", "D must be"},
      {"cts-low@1+", "D must be"},
      {"cts-low@1+2+3", "D must be"},
      {"cts-low@1000000.000000001", "T must be"},
      {"hangup@1.0000000001", "T must be"},
      {"hangup@-1", "T must be"},
      {"late=", "D must be"},
      {"mute=1", "mute takes no value"},
      {"reply=20:0FF", "R must be a register"},
      {"reply=18", "R must be a register"},
      {"reply=:0FF", "R must be a register"},
      {"reply=18:", "TEXT must be"},
      {"reply=18:0 F", "TEXT must be"},
      {"reply=18:0,F", "TEXT must be"},
      {"reply=18:0123456789012345678901234567890123", "TEXT must be"},
      {"slow=0.5", "F must be a factor"},
      {"slow=1.0005", "F must be a factor"},
      {"slow=1001", "F must be a factor"},
      {"DROP@1", "not one of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto parsed = parse_fault(c.given);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    const std::string& problem = std::get<std::string>(parsed);
    EXPECT_EQ(problem.find("bad --fault '" + std::string(c.given) + "'"), 0u) << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
}

class FaultyControllerTest : public SimFixture {
 protected:
  void given(std::initializer_list<const char*> texts) {
    std::vector<Fault> faults;
    for (const char* s : texts) faults.push_back(read_ok(s));
    c_.set_faults(Faults(std::move(faults)));
  }
  // The reply that comes, if any, without the host waiting for ever.
  std::optional<std::string> reply_to(int n) {
    host_.send("\x03");
    host_.line("? " + std::to_string(n) + " ");
    host_.finish();
    const std::string out = c_.take_output();
    if (out.empty()) return std::nullopt;
    return out;
  }
};

TEST_F(FaultyControllerTest, ALostByteInsideACommandIsMalformedAndSaidWhenItStruck) {
  given({"drop@4"});
  // ETX, then "C 3,5": the fourth byte is the 3, and "C ,5" is no command.
  command("C 3,5");
  EXPECT_EQ(c_.stats().malformed, 1u);
  EXPECT_EQ(c_.reg(reg::kCursorRow), 0);
  // One byte fewer arrived than was sent.
  EXPECT_EQ(c_.stats().received, 6u);
  const auto struck = c_.struck();
  ASSERT_EQ(struck.size(), 1u);
  EXPECT_EQ(struck[0].given, "drop@4");
  EXPECT_EQ(struck[0].times, 1u);
  // Three byte times after the first byte had arrived.
  EXPECT_EQ(struck[0].first, 3 * kByteTime);
}

TEST_F(FaultyControllerTest, AFlippedByteDrawsAnotherCharacter) {
  given({"flip@2"});
  text("AB");  // EOT, then 'A'
  EXPECT_TRUE(cell_shows(0, 0, '@'));
  EXPECT_TRUE(cell_shows(0, 1, 'B'));
}

// When the reply to "? 19" is ready on a controller with `faults`; kNoTime for none.
Nanos reply_ready(std::vector<Fault> faults) {
  Controller c;
  c.set_faults(Faults(std::move(faults)));
  TestHost host(c);
  host.send("\x03");
  host.line("? 19 ");
  while (c.next_reply() == kNoTime && c.next_event() != kNoTime) c.advance(c.next_event());
  return c.next_reply();
}

TEST_F(FaultyControllerTest, RepliesAreReplacedDelayedOrWithheld) {
  given({"reply=18:0FF"});
  EXPECT_EQ(ask(18), "0FF");
  EXPECT_EQ(ask(19), "010");  // the others as the model has them

  const Nanos on_time = reply_ready({});
  ASSERT_NE(on_time, kNoTime);
  EXPECT_EQ(reply_ready({read_ok("late=2")}), on_time + 2 * kSecond);
  EXPECT_EQ(reply_ready({read_ok("mute")}), kNoTime);

  given({"mute", "late=1"});
  EXPECT_EQ(reply_to(19), std::nullopt);
  ASSERT_EQ(c_.struck().size(), 2u);
  EXPECT_EQ(c_.struck()[0].times, 1u);
}

TEST_F(FaultyControllerTest, CtsLowHoldsFromItsTimeForItsLength) {
  given({"cts-low@1+2", "cts-low@2.5+1"});
  send("\x04");  // the host's first byte arrives at one byte time
  const Nanos first = kByteTime;
  EXPECT_TRUE(c_.cts());
  EXPECT_TRUE(c_.struck().empty());
  c_.advance(first + kSecond);
  EXPECT_FALSE(c_.cts());
  // The two windows overlap: CTS rises at the end of the second.
  EXPECT_EQ(c_.next_cts_rise(), first + 3 * kSecond + kSecond / 2);
  // The next change is the second window beginning, while the first still holds.
  EXPECT_EQ(c_.next_fault_cts_change(), first + 2 * kSecond + kSecond / 2);
  c_.advance(first + 3 * kSecond + kSecond / 2 - 1);
  EXPECT_FALSE(c_.cts());
  c_.advance(first + 3 * kSecond + kSecond / 2);
  EXPECT_TRUE(c_.cts());
  EXPECT_EQ(c_.struck().size(), 2u);

  given({"cts-low@0"});
  send("\x04");
  EXPECT_FALSE(c_.cts());
  EXPECT_EQ(c_.next_cts_rise(), std::numeric_limits<Nanos>::max());
}

TEST_F(FaultyControllerTest, ASlowControllerFillsItsBufferAndCtsFalls) {
  // Text at the line's full pace: the model keeps up at its own pace, not at six times it.
  const std::string burst(360, 'x');
  Controller normal;
  TestHost normal_host(normal);
  normal_host.send("\x04" + burst);
  EXPECT_TRUE(normal.cts());
  given({"slow=6"});
  host_.send("\x04" + burst);
  EXPECT_FALSE(c_.cts());
  EXPECT_GE(c_.buffered(), kHighMark);
  // Both finish the same work, the slow one later.
  host_.finish();
  normal_host.finish();
  EXPECT_EQ(c_.stats().characters, normal.stats().characters);
}

TEST_F(FaultyControllerTest, AReplyWhoseQuestionWaitsBehindSlowWorkIsForeseen) {
  given({"slow=30"});
  send("\x03");
  // Each byte of the question costs more than a byte time: when its carriage return arrives,
  // the "?" has been taken into the line being read and the rest still waits.
  host_.line("? 18 ");
  EXPECT_EQ(c_.next_reply(), kNoTime);
  const Nanos ready = c_.next_reply_ready();
  ASSERT_NE(ready, kNoTime);
  c_.advance(ready - 1);
  EXPECT_EQ(c_.take_output(), "");
  c_.advance(ready);
  EXPECT_EQ(c_.take_output(), "079\r");
  EXPECT_EQ(c_.next_reply_ready(), kNoTime);
}

TEST_F(FaultyControllerTest, HangupIsCountedFromTheFirstByte) {
  given({"hangup@2"});
  EXPECT_EQ(c_.hangup_at(), kNoTime);  // no host yet
  send("\x04");
  EXPECT_EQ(c_.hangup_at(), kByteTime + 2 * kSecond);
  EXPECT_TRUE(c_.struck().empty());
  c_.hung_up(kByteTime + 2 * kSecond);
  ASSERT_EQ(c_.struck().size(), 1u);
  EXPECT_EQ(fault_seconds(c_.struck()[0].first), "2.000 s");
}

}  // namespace
}  // namespace pl790
