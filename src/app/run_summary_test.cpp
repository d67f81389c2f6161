#include "app/run_summary.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

using std::chrono::milliseconds;

TEST(RunSummaryTest, OneLineWithEveryCountAndTheStatus) {
  RunSummary s;
  s.sent = 40123;
  s.received = 40;
  s.time = milliseconds(61'259);
  s.longest_cts_wait = std::chrono::microseconds(153'900);
  s.status = 0;
  EXPECT_EQ(summary_text(s),
            "kesta: sent 40123 bytes, received 40 in 61.25 s; longest CTS wait 0.153 s; "
            "exit status 0");
  s.display = RunSummary::Display{2, 5};
  s.status = 130;
  EXPECT_EQ(summary_text(s, 2, 3),
            "kesta: run 2 of 3: sent 40123 bytes, received 40 in 61.25 s; longest CTS wait "
            "0.153 s; simulated display: 2 bytes lost, 5 malformed; exit status 130");
  EXPECT_EQ(summary_text(RunSummary{}, 1, 1),
            "kesta: sent 0 bytes, received 0 in 0.00 s; longest CTS wait 0.000 s; exit status 0");
}

}  // namespace
}  // namespace kesta
