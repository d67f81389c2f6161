#include "sim/demo_stream.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim/sim_fixture.h"

namespace pl790 {
namespace {

// The whole demonstration's traffic at 9600 bit/s, once paced only by its own timed waits
// (no CTS) and once by CTS: the model must neither lose nor refuse a single byte.
class DemoStreamTest : public SimFixture, public ::testing::WithParamInterface<bool> {
 protected:
  DemoStreamTest() : demo_host_(c_, GetParam()) {}

  void run(const char* section, const std::function<void()>& steps) {
    SCOPED_TRACE(section);
    steps();
    demo_host_.finish();
    EXPECT_EQ(c_.stats().lost, 0u);
    EXPECT_EQ(c_.stats().malformed, 0u);
  }

  TestHost demo_host_;
};

TEST_P(DemoStreamTest, EverySectionArrivesWholeAndDrawsWhatItMeans) {
  run("LCD1", [&] { demo::lcd1(demo_host_); });
  EXPECT_TRUE(cell_shows(6, 5, 'J'));  // the month line in its one-row window
  EXPECT_TRUE(cell_shows(6, 34, 'n'));
  EXPECT_FALSE(px(30, kHeight - 1 - 27));  // the January bar, clear on the filled box
  EXPECT_TRUE(px(30, kHeight - 1 - 30));

  run("LCD2", [&] { demo::lcd2(demo_host_); });
  EXPECT_TRUE(cell_shows(0, 5, 'L'));
  EXPECT_TRUE(cell_shows(7, 0, 'N'));
  EXPECT_TRUE(cell_shows(3, 0, Glyph{0x3F, 0x3F, 0x3F, 0x3C, 0x3C, 0x3C, 0x3C, 0x3F}));

  std::vector<std::string> replies;
  run("LCD3", [&] { replies = demo::lcd3(demo_host_); });
  ASSERT_EQ(replies.size(), 40u);
  EXPECT_EQ(replies[1], "080");
  EXPECT_EQ(replies[21], "0BF");
  EXPECT_EQ(replies[0], "007");
  EXPECT_EQ(replies[2], "002");  // the text line ended two rows down
  for (const std::string& r : replies) EXPECT_EQ(r.size(), 3u);

  run("LCD4", [&] { demo::lcd4(demo_host_); });
  EXPECT_EQ(c_.reg(reg::kOriginColumn), 30);
  EXPECT_EQ(c_.reg(reg::kRowsWritten), 64);

  run("LCD5", [&] { demo::lcd5(demo_host_); });
  run("LCD6", [&] { demo::lcd6(demo_host_); });
  run("scroll and wrap test", [&] { demo::scroll_wrap(demo_host_, 7); });
  EXPECT_EQ(c_.scrolling(), GetParam());  // without CTS the fifth pass switched to wrapping

  run("ending", [&] { demo::ending(demo_host_); });
  EXPECT_TRUE(cell_shows(3, 32, 'T'));
  EXPECT_EQ(c_.text().row(), 3);
  EXPECT_EQ(c_.text().column(), 31);
}

INSTANTIATE_TEST_SUITE_P(CtsUsed, DemoStreamTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithCts" : "WithoutCts"; });

}  // namespace
}  // namespace pl790
