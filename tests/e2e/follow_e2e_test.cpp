// pl790-sim replay --follow in a terminal, following a trace that the test writes as kesta
// would: slowly, half a line at a time, in a flood, or stopping without its closing line.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "testing/whole_demo.h"

#ifdef PL790_SIM_BINARY

namespace kesta {
namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] = "# kesta 0.4.0 simulated 9600 8N1 cts=no time=us 2026-12-24T09:00:00Z\n";

class FollowEndToEndTest : public testing::Test {
 protected:
  void SetUp() override { std::ofstream(trace_) << ""; }
  // Adds `text` to the trace as a writer does, at its end.
  void write(const std::string& text) {
    std::ofstream(trace_, std::ios::app | std::ios::binary) << text;
  }
  PtySession::Options follower() const {
    PtySession::Options o;
    o.argv = {PL790_SIM_BINARY, "replay", "--follow", "--png", png_.string(), trace_.string()};
    o.rows = 30;
    o.columns = 130;
    return o;
  }
  // The picture pl790-sim replay makes of the trace as it stands.
  std::string replayed() const {
    const ProgramRun run = run_program(
        {PL790_SIM_BINARY, "replay", "--png", (dir_ / "replayed.png").string(), trace_.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return read_file_bytes(dir_ / "replayed.png");
  }

  const ScratchDirectory scratch_{"follow_e2e"};
  const fs::path& dir_ = scratch_.path();
  const fs::path trace_ = dir_ / "trace.txt";
  const fs::path png_ = dir_ / "live.png";
};

TEST_F(FollowEndToEndTest, ALineCutOffWaitsForItsRestAndTheClosingLineEndsTheFollower) {
  PtySession follow(follower());
  write(kHeader);
  // The display as the link opened, drawn as pl790-sim draws its own.
  ASSERT_TRUE(follow.wait_until([&] {
    return follow.shows_text("PL790 (simulated)") && follow.shows_text("Ctrl+C to stop") &&
           follow.shows_text("received 0 ");
  })) << follow.screen_text();
  write("0.000000 TX AB");  // the writer is in the middle of the line
  write("C\n");
  ASSERT_TRUE(follow.wait_for_text("received 3 ")) << follow.screen_text();
  write("0.500000 TX D\n1.000000 END 0\n");
  const auto status = follow.wait_exit();
  ASSERT_TRUE(status.has_value()) << follow.screen_text();
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(follow.shows_text("received 4 ")) << follow.screen_text();
  // The picture kept current is, at the end, the one the trace replays to.
  EXPECT_TRUE(read_file_bytes(png_) == replayed());
}

TEST_F(FollowEndToEndTest, AWriterThatStopsWithoutItsClosingLineIsFollowedUntilCtrlC) {
  write(std::string(kHeader) + "0.000000 TX \\x03\\x0dB 10,60,230,5\\x0d\n0.100000 TX \\x04Hi\n");
  PtySession follow(follower());
  DirectoryWatch written(dir_);
  const int wake[] = {written.fd()};
  ASSERT_TRUE(follow.wait_until(
      [&] {
        written.changes();
        return follow.shows_text("received 19 ") && read_file_bytes(png_) == replayed();
      },
      wake))
      << follow.screen_text();
  follow.type("\x03");
  const auto status = follow.wait_exit();
  ASSERT_TRUE(status.has_value()) << follow.screen_text();
  EXPECT_EQ(status->code, 128 + SIGINT);
  EXPECT_TRUE(read_file_bytes(png_) == replayed());
}

TEST_F(FollowEndToEndTest, AFloodOfLinesIsFollowedToItsEnd) {
  PtySession follow(follower());
  std::string flood = kHeader;
  for (int i = 0; i < 20'000; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%d.%06d TX %c\n", i / 1000, i % 1000 * 1000, 'A' + i % 26);
    flood += line;
  }
  write(flood);
  write("20.000000 END 0\n");
  const auto status = follow.wait_exit();
  ASSERT_TRUE(status.has_value()) << follow.screen_text();
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(follow.shows_text("received 20000 ")) << follow.screen_text();
  EXPECT_TRUE(read_file_bytes(png_) == replayed());
}

TEST_F(FollowEndToEndTest, ATraceWrittenAgainFromItsStartEndsItWithStatusOne) {
  PtySession follow(follower());
  write(std::string(kHeader) + "0.000000 TX A\n");
  ASSERT_TRUE(follow.wait_for_text("received 1 ")) << follow.screen_text();
  std::ofstream(trace_, std::ios::trunc) << "#";
  const auto status = follow.wait_exit();
  ASSERT_TRUE(status.has_value()) << follow.screen_text();
  EXPECT_EQ(status->code, 1);
  EXPECT_TRUE(follow.shows_text("cut short")) << follow.screen_text();
}

TEST_F(FollowEndToEndTest, AWrongLineOrATraceTakenAwayEndsItWithStatusOne) {
  {
    PtySession follow(follower());
    write(std::string(kHeader) + "0.000000 TX A\n0.000000 XX B\n");
    const auto status = follow.wait_exit();
    ASSERT_TRUE(status.has_value()) << follow.screen_text();
    EXPECT_EQ(status->code, 1);
    EXPECT_TRUE(follow.shows_text("trace.txt:3: expected TX, RX or END")) << follow.screen_text();
  }
  fs::remove(trace_);
  SetUp();
  PtySession follow(follower());
  write(std::string(kHeader) + "0.000000 TX A\n");
  ASSERT_TRUE(follow.wait_for_text("received 1 ")) << follow.screen_text();
  fs::remove(trace_);
  const auto status = follow.wait_exit();
  ASSERT_TRUE(status.has_value()) << follow.screen_text();
  EXPECT_EQ(status->code, 1);
  EXPECT_TRUE(follow.shows_text("removed")) << follow.screen_text();
}

}  // namespace
}  // namespace kesta

#endif  // PL790_SIM_BINARY
