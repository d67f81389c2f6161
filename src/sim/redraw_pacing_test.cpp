#include "sim/redraw_pacing.h"

#include <gtest/gtest.h>

namespace pl790 {
namespace {

constexpr Nanos kEvery = RedrawPacing::kEvery;
constexpr Nanos kIdle = RedrawPacing::kIdle;

TEST(RedrawPacingTest, DrawsOnceAtTheStartThenOnlyAfterAChangeAndNoMoreThanTenTimesASecond) {
  Controller c;
  RedrawPacing pacing;
  EXPECT_TRUE(pacing.due(c, 0));
  pacing.drawn(c, 0);
  // Idle and drawn as it stands: nothing to draw, no reason to look.
  EXPECT_FALSE(pacing.due(c, 10 * kEvery));
  EXPECT_EQ(pacing.next_look(c), kIdle);

  c.receive('A', kEvery / 2);
  EXPECT_FALSE(pacing.due(c, kEvery / 2));  // changed, but drawn too recently
  EXPECT_EQ(pacing.next_look(c), kEvery);
  c.advance(kEvery);
  EXPECT_TRUE(pacing.due(c, kEvery));
  pacing.drawn(c, kEvery);
  EXPECT_EQ(pacing.next_look(c), kIdle);
}

TEST(RedrawPacingTest, KeepsLookingWhileWorkIsInHandOrBytesAreComing) {
  Controller c;
  RedrawPacing pacing;
  pacing.drawn(c, 0);
  // Not yet carried out (the controller catches up only when looked at): it will change.
  c.receive('\x03', 0);
  c.receive('\r', 0);
  c.receive('I', 0);
  pacing.drawn(c, 0);
  EXPECT_EQ(pacing.next_look(c), kEvery);
  c.advance(kEvery);
  pacing.drawn(c, kEvery);
  EXPECT_EQ(pacing.next_look(c), kIdle);
  EXPECT_EQ(pacing.next_look(c, /*more_coming=*/true), 2 * kEvery);
  EXPECT_TRUE(pacing.due(c, 2 * kEvery, /*more_coming=*/true));
}

}  // namespace
}  // namespace pl790
