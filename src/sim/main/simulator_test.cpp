// The simulator's loop driven pass by pass over its TCP wire, as a host drives it.
#include "sim/main/simulator.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/png.h"
#include "support/scratch.h"

namespace pl790sim {
namespace {

using std::chrono::steady_clock;
// One deadline of this length covers both waits in the test, so a simulator that never answers
// fails it instead of hanging it.
constexpr auto kGiveUp = std::chrono::seconds(20);

// A host on the simulator's TCP port.
int connect_to(const std::string& port) {
  const std::string prefix = "tcp://127.0.0.1:";
  // Anything but a loopback TCP port, such as a pty path, gives -1, which the caller's ASSERT_GE
  // turns into a failure naming the port.
  if (!port.starts_with(prefix)) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port.substr(prefix.size()))));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  // Non-blocking because host and simulator share the test's thread: a read that waited for the
  // reply would keep pass() from ever producing it.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // On a non-blocking socket EINPROGRESS means that the connection is still being made, not that
  // it failed.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

// The dot at the display's top-left corner, as the picture shows it.
bool corner_dot_on(const std::string& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  // Skips the margin's rows, then its columns, at three bytes a pixel: with a margin of 6 and a
  // width of 732 that is (6 * 732 + 6) * 3 = 13194.
  const std::size_t corner = (pl790::kPngMargin * image.width + pl790::kPngMargin) * 3;
  return rgb[corner] == pl790::kDotOn.r && rgb[corner + 1] == pl790::kDotOn.g &&
         rgb[corner + 2] == pl790::kDotOn.b;
}

// Draws a box from `host` and asks for register 18, which the box sets; the reply, driving
// the simulator pass by pass until it has come (or kGiveUp has passed).
std::string box_and_register(Simulator& simulator, int host) {
  const std::string request = "\x03\rB 0,63,239,0\r? 18 \r";
  if (write(host, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    return "not sent";
  }
  std::string reply;
  const auto give_up = steady_clock::now() + kGiveUp;
  while (reply.find('\r') == std::string::npos && steady_clock::now() < give_up) {
    simulator.pass();
    char bytes[64];
    const ssize_t n = read(host, bytes, sizeof bytes);
    if (n > 0) reply.append(bytes, static_cast<std::size_t>(n));
  }
  return reply;
}

TEST(SimulatorTest, AnswersAHostAndPicturesTheDisplayOnceItHasBeenQuietWhileRunning) {
  kesta::ScratchDirectory scratch("pl790_simulator");
  const std::string png = (scratch.path() / "display.png").string();
  SimOptions options;
  options.png = png;
  options.live = false;
  options.listen = "127.0.0.1:0";
  Simulator simulator(options);
  ASSERT_TRUE(simulator.open());
  const int host = connect_to(simulator.port());
  ASSERT_GE(host, 0) << simulator.port();
  const auto give_up = steady_clock::now() + kGiveUp;
  EXPECT_EQ(box_and_register(simulator, host), "079\r");
  // The box is drawn; the picture follows a quiet time later, before the simulator ends.
  while (!std::filesystem::exists(png) && steady_clock::now() < give_up) simulator.pass();
  ASSERT_TRUE(std::filesystem::exists(png));
  EXPECT_TRUE(corner_dot_on(png));
  close(host);
  EXPECT_EQ(simulator.finish(), 0);
}

// A host that left with far more sent than the wire has taken, its end's shutting behind it
// all, gives way to the next host at once: the next host is answered.
TEST(SimulatorTest, TheNextHostIsServedWhateverTheOneBeforeLeftUnread) {
  SimOptions options;
  options.live = false;
  options.listen = "127.0.0.1:0";
  Simulator simulator(options);
  ASSERT_TRUE(simulator.open());
  const int first = connect_to(simulator.port());
  ASSERT_GE(first, 0) << simulator.port();
  simulator.pass();  // taken on
  // As much as the connection holds, up to hours of the wire's time: blank lines.
  const std::string blanks(64 * 1024, '\r');
  std::size_t sent = 0;
  for (ssize_t n = 0; sent < (16u << 20) && (n = write(first, blanks.data(), blanks.size())) > 0;) {
    sent += static_cast<std::size_t>(n);
  }
  EXPECT_GT(sent, 1u << 20);  // more than a socket's buffers take in
  close(first);

  const int next = connect_to(simulator.port());
  ASSERT_GE(next, 0);
  EXPECT_EQ(box_and_register(simulator, next), "079\r");
  close(next);
  EXPECT_EQ(simulator.finish(), 0);
}

}  // namespace
}  // namespace pl790sim
