#include "wire/wire_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wire {
namespace {

using std::chrono::milliseconds;

// 9600 bit/s with a start and a stop bit: 960 bytes a second, worked out apart from the model.
constexpr Time kByte = std::chrono::nanoseconds((1'000'000'000LL + 480) / 960);
static_assert(kByte == kByteTime);

// Each line kind's lead, and what it still holds when it asks for a refill.
struct LineKind {
  const char* name;
  std::size_t lead;
  std::size_t refill;  // bytes that go in at once
};

class WirePaceKindTest : public testing::TestWithParam<LineKind> {};

TEST_P(WirePaceKindTest, TakesItsLeadAndAsksForARefillWhenARefillsWorthHasRoom) {
  const LineKind& kind = GetParam();
  WirePace pace(kind.lead);
  const Time start = milliseconds(1000);
  EXPECT_EQ(pace.room(start), kind.lead);
  pace.sent(start, kind.lead);
  EXPECT_EQ(pace.room(start), 0u);
  const Time refill = pace.next_change(start);
  EXPECT_EQ(refill, start + static_cast<Time::rep>(kind.refill) * kByte);
  // Room grows a byte at a time as each byte wholly leaves; the look comes at a refill's worth.
  EXPECT_EQ(pace.room(refill - Time(1)), kind.refill - 1);
  EXPECT_EQ(pace.room(refill), kind.refill);
  // The refill follows the bytes still ahead back to back.
  pace.sent(refill, kind.refill);
  EXPECT_EQ(pace.free_at(), start + static_cast<Time::rep>(kind.lead + kind.refill) * kByte);
  EXPECT_EQ(pace.next_change(refill), refill + static_cast<Time::rep>(kind.refill) * kByte);
  // A sender asked again a byte later is given nothing: a byte alone would cost a call of its
  // own. Looked at again at the refill; if it is not there to take it, at the end.
  const Time next_refill = pace.next_change(refill);
  if (kind.refill == 1) return;  // nothing kept: the refill is the line gone idle
  // The line is asked when to look again after the refill's call has returned, which may be
  // after its next byte has left: the line it filled is still looked at for the next refill,
  // not left to run dry.
  EXPECT_EQ(pace.next_change(refill + kByte), next_refill);
  // So too when the sender came back for more while the line was still full.
  EXPECT_EQ(pace.refill_room(refill), 0u);
  EXPECT_EQ(pace.next_change(refill + kByte), next_refill);
  EXPECT_EQ(pace.refill_room(refill + kByte), 0u);
  EXPECT_EQ(pace.next_change(refill + kByte), next_refill);
  EXPECT_EQ(pace.refill_room(next_refill), kind.refill);
  EXPECT_EQ(pace.next_change(next_refill), pace.free_at());
}

INSTANTIATE_TEST_SUITE_P(
    LineKinds, WirePaceKindTest,
    testing::Values(LineKind{"Uart16550", kFifoBytes, kFifoRefill},
                    LineKind{"PtyOrNetworkPort", 64, 48},  // a quarter kept
                    LineKind{"Fifo16750", 64, 48},
                    LineKind{"OneByteAtATime", 1, 1}),  // looked at as each byte leaves
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WirePaceTest, BytesLeaveBackToBackAndAfterAQuietSpellFromTheirOwnTime) {
  WirePace pace(16);
  const Time t = milliseconds(50);
  EXPECT_TRUE(pace.drained(t));
  EXPECT_EQ(pace.next_change(t), kNever);
  EXPECT_EQ(pace.begin_byte(pace.start_at(t)), t + kByte);
  EXPECT_EQ(pace.start_at(t), t + kByte);  // the next waits for the first
  EXPECT_EQ(pace.end_of(2, t), t + 4 * kByte);
  pace.sent(t, 2);
  EXPECT_EQ(pace.ahead(t), 3u);
  EXPECT_EQ(pace.ahead(t + kByte / 2), 3u);  // one part way out still counts
  EXPECT_EQ(pace.ahead(t + kByte), 2u);
  // Short of the lead, nothing more waits to go: the look is when the last byte has left.
  EXPECT_EQ(pace.next_change(t), t + 3 * kByte);
  EXPECT_FALSE(pace.drained(t + 3 * kByte - Time(1)));
  EXPECT_TRUE(pace.drained(t + 3 * kByte));
  const Time later = t + milliseconds(100);
  EXPECT_EQ(pace.begin_byte(later), later + kByte);
}

TEST(WirePaceTest, AFarEndThatHoldsMoreThanTheReckoningHoldsTheSenderBack) {
  WirePace pace(64);
  const Time t = milliseconds(10);
  pace.sent(t, 64);
  const Time refill = pace.next_change(t);
  pace.holds(refill, 64);  // nothing read yet
  EXPECT_EQ(pace.room(refill), 0u);
  EXPECT_EQ(pace.next_change(refill), refill + 48 * kByte);
  pace.holds(refill, 3);  // less than the reckoning: it stands
  EXPECT_EQ(pace.free_at(), refill + 64 * kByte);
}

// A far end whose CTS follows a script of changes; records each moment it is brought up to.
struct ScriptedFar {
  explicit ScriptedFar(std::vector<std::pair<Time, bool>> script) : changes(std::move(script)) {}
  std::vector<std::pair<Time, bool>> changes;  // in time order
  Time now{};
  std::vector<Time> advanced;
  void advance(Time t) {
    now = t;
    advanced.push_back(t);
  }
  bool cts() const {
    bool high = true;
    for (const auto& [at, to] : changes) {
      if (at <= now) high = to;
    }
    return high;
  }
  Time next_change() const {
    for (const auto& [at, to] : changes) {
      if (at > now) return at;
    }
    return kNever;
  }
};

TEST(WirePaceTest, CtsHoldsTheNextByteUntilItRisesAndNoLongerThanThat) {
  const Time low = milliseconds(5), high = milliseconds(300);
  struct Case {
    Time start;
    Time limit;
    Time expected;
  };
  const Case cases[] = {
      {milliseconds(1), milliseconds(1), milliseconds(1)},  // before the fall: at once
      {milliseconds(6), milliseconds(400), high},           // held to the rise
      {milliseconds(6), milliseconds(299), kNever},         // still low at the present
      {high, high, high},                                   // at the rise itself
  };
  for (const Case& c : cases) {
    ScriptedFar far({{low, false}, {milliseconds(100), false}, {high, true}});
    EXPECT_EQ(start_when_cts(c.start, c.limit, far), c.expected) << c.start.count();
    EXPECT_EQ(far.advanced.front(), c.start);  // brought up to the byte's own time first
  }
  // CTS that never rises again holds for ever.
  ScriptedFar never({{low, false}});
  EXPECT_EQ(start_when_cts(milliseconds(10), kNever, never), kNever);
}

}  // namespace
}  // namespace wire
