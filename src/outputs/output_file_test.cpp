#include "outputs/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override { previous_ = std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { std::signal(SIGPIPE, previous_); }

  std::string path(const std::string& name) const { return (scratch_.path() / name).string(); }

  ScratchDirectory scratch_{"kesta_output"};
  void (*previous_)(int) = SIG_DFL;
};

TEST_F(OutputFileTest, TheSerialDeviceTheTerminalAndWhatCannotBeAFileAreRefusedAtTheStart) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  const std::string port = name;
  // Another name for the same device node.
  const std::string link = path("serial-link");
  fs::create_symlink(port, link);
  const std::string fifo = path("no-reader");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {port, port + " is the serial device itself"},
      {link, link + " is the serial device itself"},
      {"/dev/tty", "/dev/tty is the terminal kesta draws on"},
      {scratch_.path().string(), scratch_.path().string() + " is a directory"},
      {path("gone/trace.txt"), "there is no directory " + path("gone")},
      {fifo, fifo + ": nothing reads this FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto opened = WatchedOutput::open(c.path, port);
    ASSERT_TRUE(std::holds_alternative<std::string>(opened));
    EXPECT_EQ(std::get<std::string>(opened), c.reason);
    EXPECT_EQ(output_refused(c.path, port).has_value(), c.path != fifo);
  }
  // With no serial device (the simulator), the pty is only another file.
  EXPECT_EQ(output_refused(port, std::nullopt), std::nullopt);
  close(master);
  close(slave);
}

TEST_F(OutputFileTest, APipeWhoseReaderHasGoneIsRefusedAtTheStart) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const std::string name = "/proc/self/fd/" + std::to_string(fds[1]);
  auto opened = WatchedOutput::open(name, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<std::string>(opened));
  EXPECT_EQ(std::get<std::string>(opened).rfind(name + ": ", 0), 0u);
  close(fds[1]);
}

TEST_F(OutputFileTest, AReaderThatGoesAwayLaterIsAWriteErrorKeptForTheEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto opened = WatchedOutput::open("/proc/self/fd/" + std::to_string(fds[1]), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WatchedOutput>>(opened));
  auto& out = *std::get<std::unique_ptr<WatchedOutput>>(opened);
  std::fputs("0.000 TX \\x03\\x0d\n", out.file());
  std::fflush(out.file());
  char got[64];
  EXPECT_EQ(read(fds[0], got, sizeof got), 18);
  close(fds[0]);
  std::fputs("0.001 TX I 0\\x0d\n", out.file());
  std::fflush(out.file());
  std::fputs("2.061 TX \\x03\\x0d\n", out.file());
  EXPECT_EQ(out.finish(), "Broken pipe");
  close(fds[1]);
}

TEST_F(OutputFileTest, AWriteThatBlocksOnAStalledReaderEndsAtASignal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto opened = WatchedOutput::open("/proc/self/fd/" + std::to_string(fds[1]), std::nullopt);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WatchedOutput>>(opened));
  auto& out = *std::get<std::unique_ptr<WatchedOutput>>(opened);
  // As kesta's own signals are caught: a handler, and no restart of the call it interrupts.
  struct sigaction action {
  }, previous{};
  action.sa_handler = [](int) {};
  sigaction(SIGALRM, &action, &previous);
  itimerval every{{0, 50'000}, {0, 50'000}};
  setitimer(ITIMER_REAL, &every, nullptr);
  // Far more than the pipe holds, and nobody reads it: written until the first interrupted
  // write, since each write after it would block again until the next alarm.
  const std::string line(1000, 'x');
  for (int i = 0; i < 1000 && !std::ferror(out.file()); ++i) std::fputs(line.c_str(), out.file());
  EXPECT_EQ(out.finish(), "Interrupted system call");
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(OutputFileTest, AFullDeviceIsAWriteErrorKeptForTheEnd) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  for (bool compressed : {false, true}) {
    auto opened = WatchedOutput::open("/dev/full", std::nullopt, compressed);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WatchedOutput>>(opened));
    auto& out = *std::get<std::unique_ptr<WatchedOutput>>(opened);
    std::fputs("0.000 TX \\x03\\x0d\n", out.file());
    EXPECT_EQ(out.finish(compressed), "No space left on device") << compressed;
  }
}

// Standard output, as an unattended run without a terminal writes its screens there: the
// descriptor is kesta's caller's, so it stays open.
TEST_F(OutputFileTest, ADescriptorAlreadyOpenIsWatchedAndLeftOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    auto watched = WatchedOutput::over(fds[1]);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WatchedOutput>>(watched));
    auto& out = *std::get<std::unique_ptr<WatchedOutput>>(watched);
    std::fputs("a screen\n", out.file());
    EXPECT_EQ(out.finish(), std::nullopt);
    char got[16];
    EXPECT_EQ(read(fds[0], got, sizeof got), 9);
    close(fds[0]);
    std::fputs("the next screen\n", out.file());
    EXPECT_EQ(out.finish(), "Broken pipe");
  }
  EXPECT_NE(fcntl(fds[1], F_GETFD), -1);
  close(fds[1]);
}

TEST_F(OutputFileTest, AnOrdinaryFileTakesEverythingAndReportsNothing) {
  const std::string name = path("trace.txt");
  {
    auto opened = WatchedOutput::open(name, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WatchedOutput>>(opened));
    auto& out = *std::get<std::unique_ptr<WatchedOutput>>(opened);
    for (int i = 0; i < 1000; ++i) std::fprintf(out.file(), "%d.000 TX I 0\\x0d\n", i);
    EXPECT_EQ(out.finish(), std::nullopt);
  }
  const std::string written = read_file_bytes(name);
  EXPECT_EQ(written.substr(0, 17), "0.000 TX I 0\\x0d\n");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1000);
}

// What gzip itself makes of `name`: its text, even of a stream whose end is not yet written.
std::string gunzipped(const std::string& name) {
  std::string text;
  if (std::FILE* p = popen(("gzip -dc '" + name + "' 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    pclose(p);
  }
  return text;
}

// A compressed file is read by gzip up to each flush while it is written, as a follower reads
// it, and whole, its end checked, once it is finished.
TEST_F(OutputFileTest, ACompressedFileIsGzipReadableUpToEveryFlushAndWholeAtTheEnd) {
  const std::string name = path("trace.gz");
  auto opened = WatchedOutput::open(name, std::nullopt, true);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<WatchedOutput>>(opened));
  auto& out = *std::get<std::unique_ptr<WatchedOutput>>(opened);
  std::string text;
  for (int flush = 0; flush < 3; ++flush) {
    for (int i = 0; i < 400; ++i) {
      const std::string line = std::to_string(flush) + "." + std::to_string(100'000 + i) +
                               " TX \\x" + std::to_string(10 + i % 90) + "\n";
      std::fputs(line.c_str(), out.file());
      text += line;
    }
    EXPECT_EQ(out.finish(), std::nullopt);
    EXPECT_EQ(gunzipped(name), text) << "after flush " << flush;
  }
  EXPECT_NE(shell_status("gzip -t '" + name + "' 2>/dev/null"), 0) << "ended before its end";
  EXPECT_EQ(out.finish(true), std::nullopt);
  EXPECT_EQ(shell_status("gzip -t '" + name + "'"), 0);
  EXPECT_EQ(gunzipped(name), text);
  // Far smaller than the text: what the soaks' traces are written compressed for.
  EXPECT_LT(fs::file_size(name) * 4, text.size());
}

}  // namespace
}  // namespace kesta
