#include "judge/judge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kesta {
namespace {

using std::chrono::milliseconds;

// A judge on a link opened without CTS at 1 s, fed as the link would feed it.
class JudgeTest : public testing::Test {
 protected:
  JudgeTest() { judge.on_open(kOpened, kOpenStringNoCts); }

  void send(int at_ms, std::string_view bytes) {
    judge.on_send(kOpened + milliseconds(at_ms), TrafficObserver::Form::kLine, bytes);
  }
  void receive(int at_ms, std::string_view bytes) {
    for (char c : bytes) judge.on_receive(kOpened + milliseconds(at_ms), c);
  }

  static constexpr Instant kOpened = std::chrono::seconds(1);
  CheckRecord record;
  Judge judge{record};
};

TEST_F(JudgeTest, RepliesAreComparedWithTheModelsAfterTheSameBytes) {
  // The user register holds what was written to it, so the model's reply depends on the
  // traffic before it, not on a table.
  send(0, "\x03\r");
  send(10, "M 15,0ABh\r");
  send(20, "? 15\r");
  receive(40, "0AB\r");
  send(50, "M 15,12h\r");
  send(60, "? 15\r");
  record.set_section("LCD3");
  receive(80, "0AB\r");
  judge.finish(true);

  EXPECT_EQ(record.checked(), 2u);
  ASSERT_EQ(record.differed(), 1u);
  const Difference& d = record.differences().at(0);
  EXPECT_EQ(d.what, "register 15");
  EXPECT_EQ(d.reply, "0AB");
  EXPECT_EQ(d.expected, "012");
  EXPECT_EQ(d.section, "LCD3");
  EXPECT_EQ(d.at, milliseconds(80));
}

TEST_F(JudgeTest, AControllerFasterThanTheModelIsJudgedOnWhatTheModelAnswersLater) {
  // I 0 keeps the model busy for a tenth of a second; the reply comes back sooner.
  send(0, "\x03\r");
  send(1, "I 0\r");
  send(2, "\x03\r");  // a reset leaves the controller in text mode
  send(3, "? 4\r");
  receive(20, "027\r");
  judge.finish(true);
  EXPECT_EQ(record.checked(), 1u);
  EXPECT_EQ(record.differed(), 0u) << difference_text(record.differences().at(0));
}

TEST_F(JudgeTest, MissingAndUnaskedRepliesAreDifferences) {
  struct Case {
    const char* name;
    const char* received;
    bool completed;
    std::uint64_t differed;
    const char* what;
  };
  const Case cases[] = {
      {"a reply nobody asked for", "027\r0FF\r", true, 1, "unasked reply"},
      {"no reply to a request", "", true, 1, "register 4"},
      {"a reply cut off at the end", "02", true, 1, "register 4"},
      // A run ended by a fatal error or Ctrl+C owes no reply.
      {"no reply in a run that did not end well", "", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckRecord r;
    Judge j(r);
    j.on_open(kOpened, kOpenStringNoCts);
    j.on_send(kOpened, TrafficObserver::Form::kLine, "\x03\r? 4\r");
    for (const char* p = c.received; *p; ++p) j.on_receive(kOpened + milliseconds(30), *p);
    j.finish(c.completed);
    EXPECT_EQ(r.differed(), c.differed);
    if (c.differed > 0) {
      EXPECT_EQ(r.differences().at(0).what, c.what);
    }
  }
}

TEST_F(JudgeTest, AFarEndThatFloodsIsKeptWithinBounds) {
  send(0, "\x03\r");
  // Replies of garbage bytes, each a difference, and one long reply that never ends.
  for (int i = 0; i < 3000; ++i) receive(10, std::string("\xff\x01\r", 3));
  receive(20, std::string(100'000, 'x'));
  judge.finish(true);
  EXPECT_EQ(record.differed(), 3001u);
  ASSERT_EQ(record.differences().size(), CheckRecord::kKept);
  EXPECT_EQ(record.differences()[0].reply, "\\xff\\x01");
  EXPECT_EQ(record.differences()[0].what, "unasked reply");
}

TEST_F(JudgeTest, AReopenedLinkMeetsAControllerSwitchedOnAnew) {
  send(0, "\x03\rM 15,0ABh\r");
  judge.on_open(kOpened + std::chrono::seconds(5), kOpenStringCts);
  judge.on_send(kOpened + std::chrono::seconds(6), TrafficObserver::Form::kLine, "\x03\r? 15\r");
  for (char c : std::string("000\r")) judge.on_receive(kOpened + std::chrono::seconds(7), c);
  judge.finish(true);
  EXPECT_EQ(record.checked(), 1u);
  EXPECT_EQ(record.differed(), 0u);
}

TEST(DifferenceTextTest, SaysWhatWhereAndWhen) {
  EXPECT_EQ(difference_text({"register 2", "0FF", "080", "LCD3", milliseconds(41'250), ""}),
            "register 2: the controller replied 0FF, the model 080 (LCD3, 41.250 s)");
  EXPECT_EQ(difference_text({"register 4", "", "027", "", milliseconds(5), "a.txt:3"}),
            "a.txt:3: register 4: the controller replied nothing, expected 027 (0.005 s)");
  EXPECT_EQ(difference_text({"simulated display", "a picture other than the model's",
                             "the model's picture", "LCD1", milliseconds(15'521), "", true}),
            "simulated display: the picture differs from the model's (LCD1, 15.521 s)");
}

}  // namespace
}  // namespace kesta
