// kesta --simulate --fault: what each fault of the software PL790 shows, with CTS used and not,
// run whole in virtual time: the operator's screen, the exit status, the display's counts, what
// the far end says struck, and the run's trace: its closing status and pl790-sim check's verdict.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/controller_peer.h"
#include "app/far_end.h"
#include "app/options.h"
#include "app/run_check.h"
#include "console/program_end.h"
#include "link/trace.h"
#include "sections/sections.h"
#include "sim/trace/trace_commands.h"
#include "support/scratch.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kDataDir = std::filesystem::path(KESTA_SOURCE_DIR) / "data";

struct FaultCase {
  const char* name;
  std::vector<std::string> faults;
  bool cts_used;
  int status;  // with --check
  // A row of the last screen that starts so ("" for none).
  const char* message = "";
  // What the judge finds: a register's reply that differs, the display's lost or malformed
  // bytes ("" for none of them).
  const char* difference = "";
  const char* on_screen = nullptr;  // a text the operator sees at a prompt or at the end
  bool needs_break = false;         // only the operator's Ctrl+C ends the run
  // pl790-sim check of the run's trace: 0 it agrees with the model, 1 it differs. The trace
  // holds what the host sent and received; a fault that only the far end saw (a byte flipped
  // or lost on its way in) shows there only where a reply gives it away.
  int trace_check = 0;
};

std::string print_name(const testing::TestParamInfo<FaultCase>& info) {
  return std::string(info.param.name) + (info.param.cts_used ? "WithCts" : "WithoutCts");
}

class FaultCasesTest : public testing::TestWithParam<FaultCase> {};

// The first row of `screen` that starts with `text` (from 1), or -1.
int row_starting(const std::vector<std::string>& screen, const std::string& text) {
  for (std::size_t r = 0; r < screen.size(); ++r) {
    if (screen[r].rfind(text, 0) == 0) return static_cast<int>(r) + 1;
  }
  return -1;
}

std::vector<std::string> screen_of(const VirtualWorld& world) {
  std::vector<std::string> rows;
  for (int r = 1; r <= kScreenRows; ++r) rows.push_back(world.trimmed_row(r));
  return rows;
}

TEST_P(FaultCasesTest, TheRunShowsTheFault) {
  const FaultCase& c = GetParam();
  // The faults as kesta --simulate --fault reads them.
  std::vector<std::string> args{"--simulate", "--check"};
  for (const std::string& f : c.faults) args.push_back("--fault=" + f);
  auto parsed = parse_options(args);
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  FarEnd far;
  far.controller = std::make_unique<ControllerPeer>();
  far.controller->controller().set_faults(pl790::Faults(std::get<Options>(parsed).faults));
  VirtualWorld world;
  world.wire.forward_to(far.controller.get());
  add_shipped_pictures(world.files, kDataDir);
  RunCheck check(world.console, world.link, world.clock.now(), true, &far.controller->controller(),
                 &world.line);
  std::vector<std::vector<std::string>> screens;
  world.demo.on_section_end = [&] { screens.push_back(screen_of(world)); };
  world.terminal.answer(c.cts_used ? "y" : "n");
  for (int i = 0; i < 9; ++i) world.terminal.answer("");
  press_f2_in_scroll_test(world, 10s);
  // A reply that never comes waits for ever, as the demonstration's reads do: the operator's
  // Ctrl+C is what ends it.
  if (c.needs_break) world.terminal.press_at(Instant(10min), {KeyCode::kBreak, 0});
  // The trace as kesta writes it, in memory.
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* memory = open_memstream(&text, &size);
  std::optional<ProgramEnd> end;
  int status = -1;
  {
    TraceWriter trace(memory, TraceSource{"kesta", "0.1.0", "simulated"});
    world.link.add_observer(&trace);
    Runtime::Registration trace_serviced = world.runtime.add_service(trace);
    end = world.run([&] { run_demo(world.demo, demo_sections()); });
    ASSERT_TRUE(end.has_value());
    status = check.finish(end->status, &far.controller->controller());
    trace_serviced.reset();
    trace.close(world.clock.now(), status);
  }
  std::fclose(memory);
  const std::string trace_text(text, size);
  std::free(text);
  EXPECT_EQ(status, c.status);
  // The trace ends with the run's status, and pl790-sim check judges it.
  EXPECT_NE(trace_text.rfind(" END " + std::to_string(status) + "\n"), std::string::npos)
      << trace_text.substr(trace_text.size() - std::min<std::size_t>(trace_text.size(), 200));
  ScratchDirectory scratch("fault_cases");
  const std::filesystem::path trace_file = scratch.path() / "trace.txt";
  std::ofstream(trace_file, std::ios::binary) << trace_text;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  EXPECT_EQ(pl790::trace_command_main({"check", trace_file.string()}, quiet, quiet), c.trace_check);
  std::fclose(quiet);

  screens.push_back(screen_of(world));
  if (*c.message != '\0') {
    EXPECT_GT(row_starting(screens.back(), c.message), 0) << "no row starts \"" << c.message << '"';
  } else {
    EXPECT_EQ(row_starting(screens.back(), "Device"), -1);
  }
  if (c.on_screen) {
    bool seen = false;
    for (const auto& screen : screens) {
      for (const std::string& row : screen) seen |= row.find(c.on_screen) != row.npos;
    }
    EXPECT_TRUE(seen) << c.on_screen;
  }
  const CheckRecord& record = check.record();
  if (*c.difference == '\0') {
    EXPECT_EQ(record.differed(), 0u) << difference_text(record.differences().at(0));
  } else {
    ASSERT_GE(record.differed(), 1u);
    EXPECT_EQ(record.differences()[0].what, c.difference);
  }
  // Every fault given has struck, and the record says so, each once, timed within the run.
  ASSERT_EQ(record.events().size(), c.faults.size());
  for (std::size_t k = 0; k < c.faults.size(); ++k) {
    EXPECT_EQ(record.events()[k].what.rfind(c.faults[k], 0), 0u) << record.events()[k].what;
    EXPECT_GE(record.events()[k].at, Duration{0});
    EXPECT_LE(record.events()[k].at, world.clock.now() - Instant{0});
  }
}

constexpr char kTimeout[] = "Device timeout in module KESTA    at address ";
constexpr char kIoError[] = "Device I/O error in module KESTA    at address ";

// The same fault both ways; `with` and `without` differ where CTS changes what shows.
std::vector<FaultCase> cases() {
  return {
      {"None", {}, true, 0},
      {"None", {}, false, 0},
      // The controller's CTS held low for ever: only a host that keeps to it is held back,
      // and after 5 s it gives up. Without CTS the line carries on, and nothing is amiss.
      {"CtsLowForEver", {"cts-low@20"}, true, kExitFatal, kTimeout},
      {"CtsLowForEver", {"cts-low@20"}, false, 0},
      // Held low for 3 s: the host waits and goes on.
      {"CtsLowForThreeSeconds", {"cts-low@20+3"}, true, 0},
      {"CtsLowForThreeSeconds", {"cts-low@20+3"}, false, 0},
      // The trace ends with the fatal status; what it holds up to there agrees with the model.
      {"Hangup", {"hangup@30"}, true, kExitFatal, kIoError},
      {"Hangup", {"hangup@30"}, false, kExitFatal, kIoError},
      // No reply: the register section waits until the operator gives up.
      {"Mute", {"mute"}, true, kExitBreak, "", "", "*Break*", true, 1},
      {"Mute", {"mute"}, false, kExitBreak, "", "", "*Break*", true, 1},
      // A bit flipped in a command line refuses it (LCD3's register 14 says so later); one in
      // a font cell's line draws another cell: the picture shows both first.
      {"FlipInACommand",
       {"flip@60"},
       true,
       kExitCheckFailed,
       "",
       "simulated display",
       nullptr,
       false,
       1},
      {"FlipInACommand",
       {"flip@60"},
       false,
       kExitCheckFailed,
       "",
       "simulated display",
       nullptr,
       false,
       1},
      {"FlipInAFontCell",
       {"flip@700"},
       true,
       kExitCheckFailed,
       "",
       "simulated display",
       nullptr,
       false,
       1},
      {"FlipInAFontCell",
       {"flip@700"},
       false,
       kExitCheckFailed,
       "",
       "simulated display",
       nullptr,
       false,
       1},
      // A bit flipped in LCD1's label: without CTS both stand still while it shows; with CTS
      // the bar graph draws over it before they do, and nothing catches it. No reply depends
      // on it, so the trace agrees with the model either way.
      {"FlipInTheLabel", {"flip@170"}, true, 0},
      {"FlipInTheLabel", {"flip@170"}, false, kExitCheckFailed, "", "simulated display"},
      {"LateByASecond", {"late=1"}, true, 0},
      {"LateByASecond", {"late=1"}, false, 0},
      // A wrong register value is shown, the demonstration goes on, and the check fails.
      {"WrongModel", {"reply=18:0FF"}, true, kExitCheckFailed, "", "register 18", "0FF", false, 1},
      {"WrongModel", {"reply=18:0FF"}, false, kExitCheckFailed, "", "register 18", "0FF", false, 1},
      // A byte lost in LCD1's first command line ("I 0" after its ETX) is malformed.
      {"DropInACommand", {"drop@4"}, true, kExitCheckFailed, "", "register 14", nullptr, false, 1},
      {"DropInACommand", {"drop@4"}, false, kExitCheckFailed, "", "register 14", nullptr, false, 1},
      // A controller eight times slower: with CTS the host is held back, without it the
      // buffer overruns. The trace shows a host that kept to the wire's pace, and the model
      // judging it is as fast as it should be: only the far end's own counts catch it.
      {"Slow", {"slow=8"}, true, 0},
      {"Slow", {"slow=8"}, false, kExitCheckFailed, "", "simulated display"},
  };
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultCasesTest, testing::ValuesIn(cases()), print_name);

}  // namespace
}  // namespace kesta
