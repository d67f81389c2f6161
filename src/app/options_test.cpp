#include "app/options.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

Options parse_ok(std::vector<std::string> args) {
  auto r = parse_options(args);
  EXPECT_TRUE(std::holds_alternative<Options>(r)) << std::get<UsageError>(r).message;
  return std::holds_alternative<Options>(r) ? std::get<Options>(r) : Options{};
}

TEST(OptionsTest, PortIsPositionalOrGivenWithPort) {
  EXPECT_EQ(parse_ok({}).port, "/dev/ttyS0");
  EXPECT_EQ(parse_ok({"/dev/ttyUSB0"}).port, "/dev/ttyUSB0");
  EXPECT_EQ(parse_ok({"--port", "/dev/pts/3"}).port, "/dev/pts/3");
  EXPECT_EQ(parse_ok({"--port=/dev/pts/4"}).port, "/dev/pts/4");
  EXPECT_EQ(parse_ok({"-p/dev/pts/5"}).port, "/dev/pts/5");
  EXPECT_EQ(parse_ok({"--", "-odd-name"}).port, "-odd-name");
  // The port may stand before the options.
  const Options o = parse_ok({"/dev/ttyUSB1", "--trace", "t.txt"});
  EXPECT_EQ(o.port, "/dev/ttyUSB1");
  EXPECT_EQ(o.trace_file, "t.txt");
}

TEST(OptionsTest, SimulateTraceAndPng) {
  const Options o = parse_ok({"--simulate", "--trace", "t.txt", "--lcd-png=lcd.png"});
  EXPECT_TRUE(o.simulate);
  EXPECT_EQ(o.trace_file, "t.txt");
  EXPECT_EQ(o.lcd_png, "lcd.png");
  EXPECT_EQ(parse_ok({"--pictures", "/p"}).pictures, "/p");
  EXPECT_EQ(parse_ok({}).pictures, std::nullopt);
  EXPECT_TRUE(parse_ok({"--simulate"}).panel);
  EXPECT_FALSE(parse_ok({"--simulate", "--panel=off"}).panel);
  EXPECT_TRUE(parse_ok({"--simulate", "--panel", "auto"}).panel);
  EXPECT_TRUE(parse_ok({"--help"}).help);
  EXPECT_TRUE(parse_ok({"--version"}).version);
}

TEST(OptionsTest, ShortOptionsClusterAndLongOnesAbbreviate) {
  const Options clustered = parse_ok({"-st", "t.txt"});
  EXPECT_TRUE(clustered.simulate);
  EXPECT_EQ(clustered.trace_file, "t.txt");
  const Options abbreviated = parse_ok({"--sim", "--lcd=a.png", "--tr", "b.txt"});
  EXPECT_TRUE(abbreviated.simulate);
  EXPECT_EQ(abbreviated.lcd_png, "a.png");
  EXPECT_EQ(abbreviated.trace_file, "b.txt");
  EXPECT_TRUE(parse_ok({"--vers"}).version);
}

TEST(OptionsTest, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {{"--bogus"}, "unknown option '--bogus'"},
           {{"--trace"}, "option '--trace' needs a value"},
           {{"a", "b"}, "more than one port given"},
           {{"--", "a", "b"}, "more than one port given"},
           {{"--port", "a", "b"}, "more than one port given"},
           {{"--simulate", "/dev/ttyS1"}, "--simulate takes no port"},
           {{"--lcd-png", "x.png"}, "--lcd-png needs --simulate"},
           {{"--simulate", "--panel=on"}, "--panel takes auto or off, not 'on'"},
       }) {
    auto r = parse_options(c.args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(r)) << c.args[0];
    EXPECT_EQ(std::get<UsageError>(r).message, c.message);
  }
}

TEST(OptionsTest, HelpListsEveryOption) {
  const std::string help = usage_text();
  for (const char* option :
       {"-p, --port=PORT", "-s, --simulate", "--lcd-png=DIR", "-t, --trace=FILE", "--pictures=DIR",
        "--panel=auto|off", "--list-ports", "-h, --help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kesta
