// The folders of src/ keep the rules of structure/layer_rules.h. The checker is shown on small
// trees, one for each way an arrow used to slip through, and then run on the real sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "structure/layer_rules.h"
#include "support/scratch.h"

namespace kesta::structure {
namespace {

namespace fs = std::filesystem;

// Conditional compilation is not evaluated: an include under any #if branch is collected like the
// rest, so each branch is held to the rules. The order and the repeats of the file are kept, and a
// header included twice would give two faults.
std::vector<Include> includes_of(const fs::path& file) {
  std::ifstream in(file);
  // Group 1 is the opening delimiter and group 2 the path as written, so "#  include
  // <sys/socket.h>" gives "<" and "sys/socket.h". The anchor at the start of the line keeps out an
  // include behind //. Being static, the pattern is compiled once for the whole walk of the tree.
  static const std::regex kLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> found;
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    // The match holds iterators into `line`, so both groups are copied out with str() before the
    // next getline overwrites it.
    if (std::regex_search(line, m, kLine)) found.push_back({m[2].str(), m[1].str() == "<"});
  }
  return found;
}

// Every file under `src`, whatever its name: one the rules would not read is a fault of its own.
std::vector<Source> tree_of(const fs::path& src) {
  std::vector<Source> tree;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const fs::path& file = entry.path();
    if (!entry.is_regular_file()) continue;
    tree.push_back({fs::relative(file, src).generic_string(), includes_of(file)});
  }
  return tree;
}

std::vector<Source> real_tree() { return tree_of(fs::path(KESTA_SOURCE_DIR) / "src"); }

// Joins the faults one to a line for a failure message; an empty list gives an empty text.
std::string lines(const std::vector<std::string>& all) {
  std::string text;
  for (const std::string& f : all) text += f + "\n";
  return text;
}

// One include in one file, and whether the rules let it through. The file need not exist, since
// the checker works on the path's text alone. An include given without its second member is a
// quoted one.
struct Case {
  const char* name;
  const char* file;
  Include include;
  bool allowed;
};

class LayersTest : public ::testing::TestWithParam<Case> {};

TEST_P(LayersTest, TheRulesDecideTheArrow) {
  const Case& c = GetParam();
  // A tree of one file with one include yields at most one fault. For "../sections/sections.h" in
  // link/controller_link.cpp the path normalises to sections/sections.h; link's row does not list
  // sections, nor does sections' row admit link, so the arrow is refused.
  const std::vector<std::string> found = faults({{c.file, {c.include}}});
  EXPECT_EQ(found.empty(), c.allowed) << lines(found);
}

// The first group each slipped through the rules this checker replaced.
const Case kCases[] = {
    {"ADotDotIncludeIsReadAsTheFolderItNames", "link/controller_link.cpp",
     {"../sections/sections.h"}, false},
    {"ADotDotIncludeThatStaysDownIsAllowed", "sections/sections.cpp", {"../link/ring.h"}, true},
    {"AnIncludeThatLeavesSrcIsRefused", "link/ring.h", {"../../tests/support/scratch.h"}, false},
    {"PlatformDoesNotIncludeText", "platform/runtime.cpp", {"text/number_forms.h"}, false},
    {"TextDoesNotIncludePlatform", "text/item_reader.cpp", {"platform/clock.h"}, false},
    {"LinkDoesNotReachPastTheSeamIntoRemote", "link/controller_link.cpp",
     {"platform/remote/remote_port.h"}, false},
    {"AFolderWithoutARowIncludesNothing", "newfolder/thing.cpp", {"app/program.h"}, false},
    {"NothingIncludesAFolderWithoutARow", "app/program.cpp", {"newfolder/thing.h"}, false},
    {"AHeaderNamedLikeATestHelperKeepsItsFoldersRules", "sim/sim_fixture.h",
     {"driver/demo.h"}, false},
    {"ThePlatformsOwnHeadersArePortable", "platform/clock.h", {"unistd.h", true}, false},
    {"TheRemoteLayerIsPortable", "platform/remote/remote_port.cpp", {"sys/socket.h", true},
     false},
    // The arrows that climb, as before.
    {"DriverDoesNotIncludeSections", "driver/demo.cpp", {"sections/sections.h"}, false},
    {"ConsoleDoesNotIncludeLink", "console/console.cpp", {"link/controller_link.h"}, false},
    {"TheSimulatedLineDoesNotIncludeTheDriver", "platform/simulated/simulated_line.cpp",
     {"driver/demo.h"}, false},
    {"LinkDoesNotReachIntoPosix", "link/controller_link.cpp", {"platform/posix/signals.h"}, false},
    {"TheWorldsDoNotIncludeEachOther", "platform/simulated/simulated_line.cpp",
     {"platform/posix/posix_clock.h"}, false},
    {"SimIncludesNothingOfTheDemonstration", "sim/controller.cpp", {"platform/clock.h"}, false},
    {"SectionsDoNotReachTheSoftwareController", "sections/lcd4_graphics.cpp",
     {"sim/controller.h"}, false},
    {"TheProductDoesNotUseTheTestWorld", "app/program.cpp", {"testing/virtual/virtual_clock.h"},
     false},
    {"ConsoleIsPortable", "console/screen.cpp", {"ncurses.h", true}, false},
    {"TheWiresModelIncludesNothingOfThePlatform", "wire/wire_pace.h", {"platform/clock.h"},
     false},
    {"TheWiresModelIncludesNothingOfTheController", "wire/wire_pace.h", {"sim/timing.h"}, false},
    {"TheDemonstrationAboveThePlatformDoesNotReachTheWire", "link/controller_link.cpp",
     {"wire/wire_pace.h"}, false},
    // And what the rules let through.
    {"ThePlatformPacesItsLinesByTheWire", "platform/posix/serial_device_posix.cpp",
     {"wire/wire_pace.h"}, true},
    {"TheSoftwareControllerPacesItsWireByIt", "sim/controller.cpp", {"wire/wire_pace.h"}, true},
    {"SectionsIncludeTheDriver", "sections/sections.cpp", {"driver/demo.h"}, true},
    {"AHeaderBesideItsSource", "link/controller_link.cpp", {"ring.h"}, true},
    {"ConsoleIncludesText", "console/console.cpp", {"text/input_line.h"}, true},
    {"TheRemoteLayerStandsOnTheSeams", "platform/remote/remote_port.cpp",
     {"platform/serial_device.h"}, true},
    {"TheAppChoosesTheWorld", "app/program.cpp", {"platform/posix/posix_clock.h"}, true},
    {"TheAppJoinsTheSoftwareController", "app/controller_peer.h", {"sim/controller.h"}, true},
    {"TheAppShowsTheOutputs", "app/run_outputs.h", {"outputs/lcd_view.h"}, true},
    {"TheOutputsDoNotReachTheApp", "outputs/lcd_view.cpp", {"app/options.h"}, false},
    {"TheSectionsDoNotDrawTheSimulatedDisplay", "sections/sections.cpp",
     {"outputs/lcd_view.h"}, false},
    // Holes of the checker itself: an include it took for the system's, a test framework in
    // the product.
    {"OurHeaderInAngleBracketsIsRefusedInAPortableFolder", "link/controller_link.cpp",
     {"driver/demo.h", true}, false},
    {"OurHeaderInAngleBracketsIsRefusedWhereTheSystemIsAllowed", "sim/controller.cpp",
     {"driver/demo.h", true}, false},
    {"TheTestWorldInAngleBracketsIsRefusedInTheProduct", "app/program.cpp",
     {"testing/virtual/virtual_clock.h", true}, false},
    {"GoogleMockInTheProductIsRefused", "driver/demo.cpp", {"gmock/gmock.h", true}, false},
    {"GoogleTestInAProgramIsRefused", "app/program.cpp", {"gtest/gtest.h", true}, false},
    {"AFileNamedNeitherHNorCppIsAFault", "link/ring.hpp", {"ring.h"}, false},
    {"GoogleMockInATest", "driver/demo_test.cpp", {"gmock/gmock.h", true}, true},
    {"GoogleTestInTheTestWorld", "testing/case_names.h", {"gtest/gtest.h", true}, true},
    {"ASystemHeaderNamedLikeNoFolderOfOurs", "platform/posix/tty_control.cpp",
     {"sys/ioctl.h", true}, true},
    {"TheModelKnowsNothingOfTraces", "sim/controller.cpp", {"sim/trace/trace_file.h"}, false},
    {"TheTraceToolsRunTheModel", "sim/trace/trace_replay.h", {"sim/controller.h"}, true},
    {"TheScriptRunnerIsIncludedByTheApp", "app/program.cpp", {"script/script.h"}, true},
    {"TheScriptRunnerDoesNotIncludeTheApp", "script/script.cpp", {"app/program.h"}, false},
    {"TheTestWorldUsesEverything", "testing/whole_demo.cpp", {"app/program.h"}, true},
    {"ATestReachesTheTestWorld", "sim/controller_test.cpp", {"testing/sim/sim_fixture.h"}, true},
    {"ATestUsesTheSupportOfTests", "app/options_test.cpp", {"support/captured_streams.h"}, true},
    {"PosixTouchesTheSystem", "platform/posix/tty_control.cpp", {"termios.h", true}, true},
    {"StandardHeadersArePortable", "text/number_forms.cpp", {"cstdint", true}, true},
};

// The name becomes the last part of the test's name, so GoogleTest needs it unique among the cases
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LayersTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A copy of a tree with a file the old reader skipped: `ring.inc` under link/, which reaches
// up into the sections. The reader of the real tree finds it, and the rules refuse it.
TEST(LayersTreeTest, AFileOfAnyNameInTheTreeIsRead) {
  const ScratchDirectory scratch("kesta_layers");
  ASSERT_FALSE(scratch.path().empty());
  fs::create_directories(scratch.path() / "link");
  std::ofstream(scratch.path() / "link" / "ring.h") << "#include <cstddef>\n";
  std::ofstream(scratch.path() / "link" / "ring.inc") << "#include \"sections/sections.h\"\n";
  const std::vector<std::string> found = faults(tree_of(scratch.path()));
  ASSERT_EQ(found.size(), 1u) << lines(found);
  EXPECT_TRUE(found[0].starts_with("link/ring.inc: ")) << found[0];
}

TEST(LayersTreeTest, EveryFileOfSrcKeepsTheRules) {
  // Files ending in _test.cpp are in this tree too. They may include from any folder that has a
  // row, but in a portable folder they are still held to standard and GoogleTest headers.
  const std::vector<Source> tree = real_tree();
  // An empty tree has no faults and would pass, so the count has to show first that the walk found
  // the sources.
  ASSERT_GT(tree.size(), 100u) << "the sources were not found";
  const std::vector<std::string> found = faults(tree);
  EXPECT_TRUE(found.empty()) << lines(found);
}

}  // namespace
}  // namespace kesta::structure
