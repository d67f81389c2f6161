// The real kesta against hostile input and failing outputs: nothing hangs, nothing is lost in
// silence, and the terminal comes back sane however the program ends. Deadlines here only
// bound a failure; they are generous.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include "support/pty_session.h"
#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool cooked(const PtySession& session) {
  const tcflag_t lflag = session.terminal_modes().c_lflag;
  return (lflag & (ICANON | ECHO | ISIG)) == static_cast<tcflag_t>(ICANON | ECHO | ISIG);
}

class FaultEndToEndTest : public testing::Test {
 protected:
  PtySession::Options options(std::vector<std::string> args, std::string directory = "") {
    PtySession::Options o;
    o.argv = {KESTA_BINARY};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.working_directory =
        directory.empty() ? std::string(KESTA_SOURCE_DIR) + "/data" : std::move(directory);
    o.separate_stderr = true;
    return o;
  }
  // With CTS used (the default answer), Enter at the prompts of LCD1 to `last`.
  static void run_sections_to(PtySession& kesta, int last) {
    ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
    kesta.press_enter();
    const char* end_texts[] = {"End of LCD1: Box,Text,Bargraph.", "End of LCD2: Large Fonts.",
                               "End of LCD3: Using Registers."};
    for (int s = 0; s < last; ++s) {
      ASSERT_TRUE(kesta.wait_for_text_at(22, 1, end_texts[s], 120s)) << kesta.screen_text();
      kesta.press_enter();
    }
  }
  const ScratchDirectory scratch_{"kesta_faults"};
  const fs::path& dir_ = scratch_.path();
};

// A picture that never ends (a sparse file of 20 GB) and a FIFO whose writer says nothing: each
// ends LCD4 at once with its message, and the ending's key wait answers Ctrl+C and SIGTERM.
struct PictureCase {
  const char* name;
  bool fifo;
  const char* message;
  bool by_signal;  // SIGTERM instead of Ctrl+C
};

class HostilePictureTest : public FaultEndToEndTest,
                           public testing::WithParamInterface<PictureCase> {};

TEST_P(HostilePictureTest, EndsWithItsMessageAndAnswersTheBreakOrTheSignal) {
  const PictureCase& c = GetParam();
  const std::string farm1 = (dir_ / "FARM1.PXL").string();
  int writer = -1;
  if (c.fifo) {
    ASSERT_EQ(mkfifo(farm1.c_str(), 0600), 0);
    // A writer that never writes; kept from kesta, which must not be a writer itself.
    writer = ::open(farm1.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
  } else {
    const int fd = ::open(farm1.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 20LL << 30), 0);
    ::close(fd);
  }
  PtySession kesta(options({"--simulate"}, dir_.string()));
  run_sections_to(kesta, 3);
  ASSERT_TRUE(kesta.wait_for_text(std::string(c.message) + " in module KESTA", 60s))
      << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_for_text("Hit any key to return to system", 30s));
  // The ending takes no key typed before its brief pause: ask again until it ends.
  std::optional<ExitStatus> status;
  for (int i = 0; i < 120 && !status; ++i) {
    if (c.by_signal) {
      kesta.send_signal(SIGTERM);
    } else {
      kesta.type("\x03");
    }
    status = kesta.wait_exit(250ms);
  }
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code, c.by_signal ? 128 + SIGTERM : 1);
  EXPECT_TRUE(cooked(kesta));
  if (c.fifo) {
    EXPECT_NE(kesta.stderr_text().find("FARM1.PXL is a FIFO, not a file"), std::string::npos)
        << kesta.stderr_text();
    ::close(writer);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, HostilePictureTest,
    testing::Values(PictureCase{"SparseFileThenCtrlC", false, "Line buffer overflow", false},
                    PictureCase{"SilentFifoThenSigterm", true, "Path/File access error", true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A far end that streams without pause, traced: the demonstration goes on to its first reply
// and ends there with the overflow the receive queue saw.
TEST_F(FaultEndToEndTest, AFloodingFarEndEndsInCommunicationBufferOverflow) {
  int master = -1, slave = -1;
  char port[128];
  ASSERT_EQ(openpty(&master, &slave, port, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    const std::string bytes(4096, 'z');
    while (!stop) {
      if (::write(master, bytes.data(), bytes.size()) < 0 && errno != EAGAIN) break;
    }
  });
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  PtySession kesta(options({"--trace", "/dev/null", port}));
  run_sections_to(kesta, 2);
  const bool ended = kesta.wait_for_text("Communication-buffer overflow in module KESTA", 60s);
  stop = true;
  flood.join();
  ASSERT_TRUE(ended) << kesta.screen_text();
  kesta.send_signal(SIGTERM);
  ASSERT_TRUE(kesta.wait_exit(30s).has_value());
  EXPECT_TRUE(cooked(kesta));
  ::close(slave);
  ::close(master);
}

// A trace whose reader quits half-way, and one onto a full disk: the run ends its usual way
// (F2 at LCD1's prompt), then says what was lost and exits 1.
struct TraceCase {
  const char* name;
  bool pipe;
  const char* error;
};

class LostTraceTest : public FaultEndToEndTest, public testing::WithParamInterface<TraceCase> {};

TEST_P(LostTraceTest, IsReportedAtTheEndWithStatusOne) {
  const TraceCase& c = GetParam();
  if (!c.pipe && !fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  std::string trace = "/dev/full";
  int reader = -1;
  if (c.pipe) {
    trace = (dir_ / "trace.fifo").string();
    ASSERT_EQ(mkfifo(trace.c_str(), 0600), 0);
    reader = ::open(trace.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
  }
  PtySession kesta(options({"--simulate", "--trace", trace}));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text_at(10, 30, "PL790 Demo on LCD")) << kesta.screen_text();
  if (c.pipe) {
    // Something was traced; then the reader goes.
    char got[64];
    const int wake[] = {reader};
    ASSERT_TRUE(kesta.wait_until([&] { return ::read(reader, got, sizeof got) > 0; }, wake))
        << kesta.screen_text();
    ::close(reader);
  }
  ASSERT_TRUE(kesta.wait_for_text_at(22, 1, "End of LCD1: Box,Text,Bargraph.", 120s))
      << kesta.screen_text();
  kesta.press_f2();
  kesta.press_enter();
  const auto status = kesta.wait_exit(60s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(status->exited()) << "killed by signal " << status->signal;
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(kesta.screen_text().find(" END OF LCD DEMO "), std::string::npos);
  EXPECT_TRUE(cooked(kesta));
  EXPECT_NE(
      kesta.stderr_text().find("kesta: could not write the trace file " + trace + ": " + c.error),
      std::string::npos)
      << kesta.stderr_text();
  // The run's own summary says how it ended.
  EXPECT_NE(kesta.stderr_text().find("; exit status 1\n"), std::string::npos)
      << kesta.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Outputs, LostTraceTest,
                         testing::Values(TraceCase{"ReaderQuits", true, "Broken pipe"},
                                         TraceCase{"FullDisk", false, "No space left on device"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(FaultEndToEndTest, ATraceOntoTheSerialDeviceItselfIsRefusedAtTheStart) {
  int master = -1, slave = -1;
  char port[128];
  ASSERT_EQ(openpty(&master, &slave, port, nullptr, nullptr), 0);
  PtySession kesta(options({"--trace", port, port}));
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  EXPECT_TRUE(cooked(kesta));
  EXPECT_EQ(kesta.stderr_text(), std::string("kesta: cannot write the trace file: ") + port +
                                     " is the serial device itself\n");
  ::close(slave);
  ::close(master);
}

TEST_F(FaultEndToEndTest, ASignalThatEndsByDefaultLeavesTheTerminalSane) {
  PtySession kesta(options({"--simulate"}));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  ASSERT_FALSE(cooked(kesta));
  kesta.send_signal(SIGUSR1);
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGUSR1);
  EXPECT_TRUE(cooked(kesta));
  EXPECT_TRUE(kesta.cursor_visible());
}

}  // namespace
}  // namespace kesta
