#include "app/options.h"

#include <gtest/gtest.h>

namespace kesta {
namespace {

Options parse_ok(const std::vector<std::string>& args) {
  auto r = parse_options(args);
  // The text after << is evaluated only when the check fails, so std::get does not throw on a good
  // result.
  EXPECT_TRUE(std::holds_alternative<Options>(r)) << std::get<UsageError>(r).message;
  // EXPECT_TRUE does not leave the function, so a failed parse gets here too. Default options let
  // the test go on to its other checks instead of ending in an exception from std::get.
  return std::holds_alternative<Options>(r) ? std::get<Options>(r) : Options{};
}

TEST(OptionsTest, PortIsPositionalOrGivenWithPort) {
  EXPECT_EQ(parse_ok({}).port, "/dev/ttyS0");
  EXPECT_EQ(parse_ok({"/dev/ttyUSB0"}).port, "/dev/ttyUSB0");
  EXPECT_EQ(parse_ok({"--port", "/dev/pts/3"}).port, "/dev/pts/3");
  EXPECT_EQ(parse_ok({"--port=/dev/pts/4"}).port, "/dev/pts/4");
  EXPECT_EQ(parse_ok({"-p/dev/pts/5"}).port, "/dev/pts/5");
  // After "--" nothing is read as an option, which is the way to name a port that begins with a
  // dash.
  EXPECT_EQ(parse_ok({"--", "-odd-name"}).port, "-odd-name");
  EXPECT_EQ(parse_ok({"rfc2217://labbox:3001"}).port, "rfc2217://labbox:3001");
  EXPECT_EQ(parse_ok({"--port=tcp://[::1]:7000"}).port, "tcp://[::1]:7000");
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
  // Empty rather than some default directory, so that a caller can tell that no --pictures was
  // given.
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
  const Options abbreviated = parse_ok({"--sim", "--lcd-p=a.png", "--tr", "b.txt"});
  EXPECT_TRUE(abbreviated.simulate);
  EXPECT_EQ(abbreviated.lcd_png, "a.png");
  EXPECT_EQ(abbreviated.trace_file, "b.txt");
  EXPECT_TRUE(parse_ok({"--vers"}).version);
  // As tio lists its ports and serial tools show their version.
  EXPECT_TRUE(parse_ok({"-l"}).list_ports);
  EXPECT_TRUE(parse_ok({"-V"}).version);
  EXPECT_FALSE(parse_ok({"-V"}).list_ports);
  EXPECT_TRUE(parse_ok({"--summary"}).summary);
  EXPECT_FALSE(parse_ok({"--simulate"}).summary);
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
           {{"--lcd-gif", "x.gif"}, "--lcd-gif needs --simulate"},
           {{"--simulate", "--panel=on"}, "--panel takes auto or off, not 'on'"},
       }) {
    auto r = parse_options(c.args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(r)) << c.args[0];
    EXPECT_EQ(std::get<UsageError>(r).message, c.message);
  }
}

TEST(OptionsTest, RemotePortsOfABadFormAreUsageErrors) {
  // One address lacks its port number, one has a scheme other than rfc2217 or tcp, and one has an
  // IPv6 host without brackets. The wording comes from parse_remote_port, so the test asks only
  // that there is some.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"rfc2217://labbox"}, {"--port", "telnet://labbox:23"}, {"tcp://::1:7000"}}) {
    auto r = parse_options(args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(r)) << args.back();
    EXPECT_FALSE(std::get<UsageError>(r).message.empty());
  }
}

TEST(OptionsTest, HelpListsEveryOption) {
  const std::string help = usage_text();
  // The spellings with "=" come from the generated list; the fixed text around it writes
  // "--pictures DIR" with a blank. The brackets in "--auto[=SECONDS]" mark a value that may be
  // left out.
  for (const char* option :
       {"-p, --port=PORT", "-s, --simulate", "--lcd-png=DIR", "-t, --trace=FILE", "--pictures=DIR",
        "--panel=auto|off", "--cts=yes|no", "--auto[=SECONDS]", "--range=START,END",
        "--scroll-seconds=N", "--switch-seconds=M", "--repeat=N", "--list-ports", "-h, --help",
        "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST(OptionsTest, UnattendedRunsTakeTheirAnswersInBothForms) {
  using std::chrono::milliseconds;
  // Mixes "--name value" with "--name=value", but --auto has its value joined on, the one form in
  // which it takes one.
  const Options o = parse_ok({"--simulate", "--cts", "yes", "--auto=1", "--range", "0,3",
                              "--scroll-seconds=5", "--switch-seconds", "0.5", "--repeat=2"});
  EXPECT_TRUE(o.simulate);
  EXPECT_EQ(o.cts_answer, true);
  EXPECT_EQ(o.auto_delay, milliseconds(1000));
  EXPECT_EQ(o.range, (ViewportRange{"0", "3"}));
  EXPECT_EQ(o.scroll_time, milliseconds(5000));
  EXPECT_EQ(o.switch_every, milliseconds(500));
  EXPECT_EQ(o.repeat, 2);

  // The 3000 ms come from the default in the --auto row, while the 30,000 ms of scroll time and
  // the single repeat are the initial values in Options.
  const Options plain = parse_ok({"--cts=no", "--auto", "--range=250,255"});
  EXPECT_EQ(plain.cts_answer, false);
  EXPECT_EQ(plain.auto_delay, milliseconds(3000));
  EXPECT_EQ(plain.range, (ViewportRange{"250", "255"}));
  EXPECT_EQ(plain.scroll_time, milliseconds(30'000));
  // There is no default interval: without --switch-seconds the field stays empty.
  EXPECT_EQ(plain.switch_every, std::nullopt);
  EXPECT_EQ(plain.repeat, 1);
  EXPECT_EQ(plain.port, "/dev/ttyS0");

  // --auto takes its value only after '=': what follows it is the port.
  const Options port = parse_ok({"--auto", "/dev/ttyUSB1"});
  // Had --auto taken the path as its value, the parse would have failed with an invalid value.
  EXPECT_EQ(port.auto_delay, milliseconds(3000));
  EXPECT_EQ(port.port, "/dev/ttyUSB1");

  // The answers alone, for an operator who runs the rest by hand.
  const Options answers = parse_ok({"--cts", "no", "--range", "1,2"});
  // --cts and --range never call only_with_auto, so they pass without --auto, unlike --repeat or
  // --scroll-seconds.
  EXPECT_EQ(answers.auto_delay, std::nullopt);
  EXPECT_EQ(answers.cts_answer, false);
  EXPECT_EQ(answers.range, (ViewportRange{"1", "2"}));
}

TEST(OptionsTest, AScriptOrThePromptTakesTheLinksOptions) {
  auto r = parse_options({"--script", "-", "--cts", "no", "--simulate", "--trace", "t.txt"});
  ASSERT_TRUE(std::holds_alternative<Options>(r));
  const Options& o = std::get<Options>(r);
  // A lone "-" is taken as the value of --script, not as an option or a port.
  EXPECT_EQ(o.script, "-");
  EXPECT_FALSE(o.prompt);
  EXPECT_EQ(o.cts_answer, false);
  auto p = parse_options({"--prompt", "/dev/ttyUSB1"});
  ASSERT_TRUE(std::holds_alternative<Options>(p));
  EXPECT_TRUE(std::get<Options>(p).prompt);
  EXPECT_EQ(std::get<Options>(p).port, "/dev/ttyUSB1");
}

TEST(OptionsTest, UnattendedOptionsRefuseWhatTheyCannotUse) {
  // "--auto=" is refused although a bare --auto is fine: an empty value that was given is not
  // replaced by the default. In "--auto --range 3" the 3 goes to --range and fails for want of a
  // comma. The -1 after --scroll-seconds is read as its value, so the complaint is about the value
  // and not about an unknown option. With both --switch-seconds and --repeat lacking --auto, the
  // message names the one typed first.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--cts", "maybe"}, "invalid value 'maybe' for --cts"},
      {{"--cts"}, "option '--cts' needs a value"},
      {{"--auto=soon"}, "invalid value 'soon' for --auto"},
      {{"--auto="}, "invalid value '' for --auto"},
      {{"--auto", "--range", "3"}, "invalid value '3' for --range"},
      {{"--auto", "--scroll-seconds", "-1"}, "invalid value '-1' for --scroll-seconds"},
      {{"--auto", "--switch-seconds=0"}, "invalid value '0' for --switch-seconds"},
      {{"--auto", "--repeat", "0"}, "invalid value '0' for --repeat"},
      {{"--repeat", "2"}, "--repeat needs --auto"},
      {{"--scroll-seconds", "5"}, "--scroll-seconds needs --auto"},
      {{"--switch-seconds", "5", "--repeat=3"}, "--switch-seconds needs --auto"},
      {{"--ctsyes"}, "unknown option '--ctsyes'"},
      {{"--script", "a.kes", "--auto"},
       "--script and --prompt run no demonstration: no --auto or --range"},
      {{"--prompt", "--range", "0,3"},
       "--script and --prompt run no demonstration: no --auto or --range"},
  };
  for (const auto& [args, message] : cases) {
    auto r = parse_options(args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(r)) << message;
    EXPECT_EQ(std::get<UsageError>(r).message, message);
  }
}

}  // namespace
}  // namespace kesta
