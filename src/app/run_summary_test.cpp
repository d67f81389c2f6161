#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "app/options.h"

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
  s.check = RunSummary::Check{40, 1};
  s.status = 3;
  EXPECT_EQ(summary_text(s),
            "kesta: sent 40123 bytes, received 40 in 61.25 s; longest CTS wait 0.153 s; "
            "simulated display: 2 bytes lost, 5 malformed; 40 replies checked, 1 differed; "
            "exit status 3");
}

// What standard error holds at the end, before and after the terminal is restored, for the
// runs' summaries with `options` where standard error is (or is not) the terminal's screen.
struct Written {
  std::string before;
  std::string after;
};
Written summaries_written(const Options& options, bool on_screen) {
  std::FILE* out = std::tmpfile();
  SummaryLines lines(options, on_screen, out);
  for (int run = 1; run <= options.repeat; ++run) lines.add(RunSummary{}, run);
  // After the flush, the position in the file is the number of bytes written so far, which sizes
  // the buffer. Reading them all leaves the position at the end again, so the held lines written
  // next are appended and the second call returns the whole text, not just the new part.
  const auto text = [out] {
    std::fflush(out);
    std::string all(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    all.resize(std::fread(all.data(), 1, all.size(), out));
    return all;
  };
  Written written;
  written.before = text();
  lines.write_held();
  written.after = text();
  std::fclose(out);
  return written;
}

TEST(SummaryLinesTest, ARunAtTheTerminalEndsOnItsScreenUnlessTheSummaryIsWanted) {
  const std::string line =
      "kesta: sent 0 bytes, received 0 in 0.00 s; longest CTS wait 0.000 s; exit status 0\n";
  Options plain;
  Options asked;
  asked.summary = true;
  Options unattended;
  unattended.auto_delay = std::chrono::seconds(3);
  // Only the presence of the name counts for SummaryLines, so no trace file is created here.
  Options traced;
  traced.trace_file = "trace.txt";
  struct Case {
    const char* name;
    // A reference, so the options declared above must outlive the cases.
    const Options& options;
    bool on_screen;
    bool wanted;
  };
  for (const Case& c :
       {Case{"at the terminal", plain, true, false},
        Case{"standard error elsewhere", plain, false, true}, Case{"--summary", asked, true, true},
        Case{"--auto", unattended, true, true}, Case{"--trace", traced, true, true}}) {
    const Written written = summaries_written(c.options, c.on_screen);
    // A separate object that is only asked for its decision; nothing is added to it, so nothing
    // reaches the real standard error.
    EXPECT_EQ(SummaryLines(c.options, c.on_screen, stderr).wanted(), c.wanted) << c.name;
    // On the screen's terminal only once it is restored; elsewhere at once.
    EXPECT_EQ(written.before, c.wanted && !c.on_screen ? line : "") << c.name;
    EXPECT_EQ(written.after, c.wanted ? line : "") << c.name;
  }
}

TEST(SummaryLinesTest, SeveralRunsAreSummedUpOneLineEach) {
  Options repeated;
  // Makes the summary wanted although the run is on the screen, so both lines are held rather than
  // dropped.
  repeated.auto_delay = std::chrono::seconds(1);
  repeated.repeat = 2;
  const Written written = summaries_written(repeated, true);
  EXPECT_EQ(written.before, "");
  EXPECT_TRUE(written.after.starts_with("kesta: run 1 of 2: sent 0 bytes"));
  // The leading newline proves that the second summary starts a line of its own.
  EXPECT_NE(written.after.find("\nkesta: run 2 of 2: sent 0 bytes"), std::string::npos);
}

}  // namespace
}  // namespace kesta
