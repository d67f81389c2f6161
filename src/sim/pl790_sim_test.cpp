// The standalone simulator, run for real: its pty, a register request over it, a snapshot,
// and a clean end on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "sim/png.h"

#ifdef PL790_SIM_BINARY

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeout = std::chrono::seconds(10);

// Reads from fd until `done` holds for what has been read, or the time-out passes.
template <typename Done>
std::string read_until(int fd, Done done) {
  std::string got;
  const auto give_up = Clock::now() + kTimeout;
  while (!done(got) && Clock::now() < give_up) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[256];
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  return got;
}

TEST(Pl790SimProgramTest, AnswersOverItsPtyWritesASnapshotAndEndsOnSigterm) {
  const std::string png =
      (std::filesystem::temp_directory_path() / ("pl790_sim_" + std::to_string(getpid()) + ".png"))
          .string();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(PL790_SIM_BINARY, PL790_SIM_BINARY, "--no-display", "--png", png.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  const std::regex device("/dev/pts/[0-9]+");
  const std::string banner =
      read_until(out[0], [&](const std::string& s) { return std::regex_search(s, device); });
  std::smatch m;
  ASSERT_TRUE(std::regex_search(banner, m, device)) << banner;

  const int port = open(m.str().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  termios t{};
  tcgetattr(port, &t);
  cfmakeraw(&t);
  tcsetattr(port, TCSANOW, &t);
  // The reply comes once everything before it has arrived and been carried out.
  const std::string request = "\x03\rB 0,63,239,0\r? 18 \r";
  ASSERT_EQ(write(port, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  const std::string reply =
      read_until(port, [](const std::string& s) { return s.find('\r') != std::string::npos; });
  EXPECT_EQ(reply, "079\r");

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(port);
  const std::string summary = read_until(out[0], [](const std::string&) { return false; });
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(summary.find("received 21, lost 0, malformed 0"), std::string::npos) << summary;
  // The snapshot at exit shows the box: its top-left corner is the first dot.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, png.c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  const std::size_t corner = (pl790::kPngMargin * image.width + pl790::kPngMargin) * 3;
  EXPECT_EQ(rgb[corner], pl790::kDotOn.r);
  EXPECT_EQ(rgb[corner + 1], pl790::kDotOn.g);
  std::filesystem::remove(png);
}

}  // namespace

#endif  // PL790_SIM_BINARY
