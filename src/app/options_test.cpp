#include "app/options.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

Options parse_ok(std::vector<std::string> args) {
  auto r = parse_options(args);
  EXPECT_TRUE(std::holds_alternative<Options>(r));
  return std::holds_alternative<Options>(r) ? std::get<Options>(r) : Options{};
}

TEST(OptionsTest, PortIsPositionalOrGivenWithPort) {
  EXPECT_EQ(parse_ok({}).port, "/dev/ttyS0");
  EXPECT_EQ(parse_ok({"/dev/ttyUSB0"}).port, "/dev/ttyUSB0");
  EXPECT_EQ(parse_ok({"--port", "/dev/pts/3"}).port, "/dev/pts/3");
  EXPECT_EQ(parse_ok({"--port=/dev/pts/4"}).port, "/dev/pts/4");
  EXPECT_EQ(parse_ok({"--", "-odd-name"}).port, "-odd-name");
  EXPECT_EQ(parse_ok({"rfc2217://labbox:3001"}).port, "rfc2217://labbox:3001");
  EXPECT_EQ(parse_ok({"--port=tcp://[::1]:7000"}).port, "tcp://[::1]:7000");
}

TEST(OptionsTest, SimulateTraceAndPng) {
  const Options o = parse_ok({"--simulate", "--trace", "t.txt", "--lcd-png=lcd.png"});
  EXPECT_TRUE(o.simulate);
  EXPECT_EQ(o.trace_file, "t.txt");
  EXPECT_EQ(o.lcd_png, "lcd.png");
  EXPECT_TRUE(parse_ok({"--help"}).help);
  EXPECT_TRUE(parse_ok({"--version"}).version);
}

TEST(OptionsTest, UsageErrorsSayWhatIsWrong) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--bogus"},
                                                                {"--trace"},
                                                                {"a", "b"},
                                                                {"--", "a", "b"},
                                                                {"--simulate", "/dev/ttyS1"},
                                                                {"--lcd-png", "x.png"},
                                                                {"rfc2217://labbox"},
                                                                {"--port", "telnet://labbox:23"},
                                                                {"tcp://::1:7000"}}) {
    auto r = parse_options(args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(r)) << args[0];
    EXPECT_FALSE(std::get<UsageError>(r).message.empty());
  }
}

}  // namespace
}  // namespace kesta
