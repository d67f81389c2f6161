// kesta --simulate --fault: what each fault of the software PL790 shows, with CTS used and not,
// run whole in virtual time: the operator's screen, the exit status, the display's counts and
// what the far end says struck.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "console/program_end.h"
#include "testing/unattended_bench.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kDataDir = std::filesystem::path(KESTA_SOURCE_DIR) / "data";

struct FaultCase {
  const char* name;
  std::vector<std::string> faults;
  bool cts_used;
  int status;
  // A line of the last screen that starts so ("" for none), and whether the run ends in LCD3.
  const char* message;
  // What the display's counts must show (at least), and whether a read reply was wrong.
  bool lost = false;
  bool malformed = false;
  const char* on_screen = nullptr;  // a text the operator sees at a prompt or at the end
  bool needs_break = false;         // only the operator's Ctrl+C ends the run
};

std::string print_name(const testing::TestParamInfo<FaultCase>& info) {
  return std::string(info.param.name) + (info.param.cts_used ? "WithCts" : "WithoutCts");
}

class FaultCasesTest : public testing::TestWithParam<FaultCase> {};

// The first row of `screen` that starts with `text`, or -1.
int row_starting(const std::vector<std::string>& screen, const std::string& text) {
  for (std::size_t r = 0; r < screen.size(); ++r) {
    if (screen[r].rfind(text, 0) == 0) return static_cast<int>(r) + 1;
  }
  return -1;
}

TEST_P(FaultCasesTest, TheRunShowsTheFault) {
  const FaultCase& c = GetParam();
  std::vector<std::string> args{"--simulate", "--cts", c.cts_used ? "yes" : "no", "--auto=1",
                                "--range",    "0,3",   "--scroll-seconds",        "5"};
  for (const std::string& f : c.faults) args.push_back("--fault=" + f);
  auto parsed = parse_options(args);
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const Options options = std::get<Options>(parsed);
  UnattendedBench bench(*auto_answers(options), kDataDir);
  // The line of kesta --simulate: a FIFO that keeps to CTS between bytes.
  bench.fifo_bytes = kFlowControlledFifoBytes;
  bench.can_stop_for_cts = true;
  // A reply that never comes waits for ever, as the demonstration's reads do: the
  // operator's Ctrl+C is what ends it.
  if (c.needs_break) bench.terminal.press_at(Instant(10min), {KeyCode::kBreak, 0});
  const UnattendedBench::Run& run = bench.run_once([&](UnattendedBench::Run& r) {
    r.controller.controller().set_faults(pl790::Faults(options.faults));
  });

  EXPECT_EQ(run.result.end.status, c.status);
  if (*c.message != '\0') {
    const int row = row_starting(run.last_screen, c.message);
    EXPECT_GT(row, 0) << "no row starts with \"" << c.message << "\"";
  } else {
    EXPECT_EQ(row_starting(run.last_screen, "Device"), -1);
  }
  if (c.on_screen) {
    bool seen = false;
    std::vector<std::vector<std::string>> screens = run.prompt_screens;
    screens.push_back(run.last_screen);
    for (const auto& screen : screens) {
      for (const std::string& row : screen) seen |= row.find(c.on_screen) != row.npos;
    }
    EXPECT_TRUE(seen) << c.on_screen;
  }
  ASSERT_TRUE(run.result.summary.display.has_value());
  EXPECT_EQ(run.result.summary.display->lost > 0, c.lost);
  EXPECT_EQ(run.result.summary.display->malformed > 0, c.malformed);
  // Every fault given has struck, and is said so.
  const auto struck = run.controller.controller().struck();
  EXPECT_EQ(struck.size(), c.faults.size());
}

constexpr char kTimeout[] = "Device timeout in module KESTA    at address ";
constexpr char kIoError[] = "Device I/O error in module KESTA    at address ";

// The same fault both ways; `with` and `without` differ where CTS changes what shows.
std::vector<FaultCase> cases() {
  std::vector<FaultCase> all = {
      {"None", {}, true, 0, ""},
      {"None", {}, false, 0, ""},
      // The controller's CTS held low for ever: only a host that keeps to it is held back,
      // and after 5 s it gives up.
      {"CtsLowForEver", {"cts-low@20"}, true, kExitFatal, kTimeout},
      {"CtsLowForEver", {"cts-low@20"}, false, 0, ""},
      // Held low for 3 s: the host waits and goes on.
      {"CtsLowForThreeSeconds", {"cts-low@20+3"}, true, 0, ""},
      {"CtsLowForThreeSeconds", {"cts-low@20+3"}, false, 0, ""},
      {"Hangup", {"hangup@30"}, true, kExitFatal, kIoError},
      {"Hangup", {"hangup@30"}, false, kExitFatal, kIoError},
      // No reply: the register section waits until the operator gives up.
      {"Mute", {"mute"}, true, kExitBreak, "", false, false, "*Break*", true},
      {"Mute", {"mute"}, false, kExitBreak, "", false, false, "*Break*", true},
      {"LateByASecond", {"late=1"}, true, 0, ""},
      {"LateByASecond", {"late=1"}, false, 0, ""},
      // A wrong register value is shown, and the demonstration goes on.
      {"WrongModel", {"reply=18:0FF"}, true, 0, "", false, false, "0FF"},
      {"WrongModel", {"reply=18:0FF"}, false, 0, "", false, false, "0FF"},
      // A byte lost in LCD1's first command line ("I 0" after its ETX) is malformed.
      {"DropInACommand", {"drop@4"}, true, 0, "", false, true},
      {"DropInACommand", {"drop@4"}, false, 0, "", false, true},
      // A controller thirty times slower: with CTS the host is held back, without it the
      // buffer overruns.
      {"Slow", {"slow=30"}, true, 0, ""},
      {"Slow", {"slow=30"}, false, 0, "", true, true},
  };
  return all;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultCasesTest, testing::ValuesIn(cases()), print_name);

}  // namespace
}  // namespace kesta
