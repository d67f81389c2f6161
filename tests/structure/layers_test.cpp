// The folders of src/ point one way: app -> sections -> driver -> link -> console -> forms and
// the platform's seams; the software controller (sim/) stands on its own; the test world
// (testing/) may use everything and nothing of the product uses it. Read off the sources'
// own #include lines, so that a new arrow that climbs fails here rather than in review.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kesta {
namespace {

namespace fs = std::filesystem;

// The demonstration's layers, lowest first; a folder may include its own and lower ones. app/
// and pxl/ are the two programs on top.
const std::map<std::string, int> kRank = {
    {"forms", 0},  {"platform", 0}, {"console", 1}, {"link", 2},
    {"driver", 3}, {"sections", 4}, {"script", 5}, {"app", 6},     {"pxl", 6},
};

// Folders whose code must not touch the operating system or the terminal library directly.
const std::set<std::string> kPortable = {"forms", "console", "link", "driver", "sections",
                                         "wire"};

struct Include {
  std::string path;
  bool system;
};

std::vector<Include> includes_of(const fs::path& file) {
  std::ifstream in(file);
  static const std::regex kLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> found;
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, kLine)) found.push_back({m[2].str(), m[1].str() == "<"});
  }
  return found;
}

// "platform/posix/x.h" -> "platform/posix"; "driver/demo.h" -> "driver".
std::string folder_of(const std::string& include) {
  const auto slash = include.rfind('/');
  return slash == std::string::npos ? "" : include.substr(0, slash);
}

std::string top_of(const std::string& folder) { return folder.substr(0, folder.find('/')); }

bool is_test_code(const fs::path& file) {
  const std::string name = file.filename().string();
  return name.ends_with("_test.cpp") || name == "sim_fixture.h" || name == "test_host.h";
}

// Why `from` (a folder of src/) may not include `to`, or "" when it may.
std::string refusal(const std::string& from, const std::string& to) {
  const std::string from_top = top_of(from), to_top = top_of(to);
  if (from_top == "testing") return "";
  if (to_top == "testing") return "the product uses the test world";
  // The wire's pacing is a leaf under both the program and the software controller.
  if (from_top == "wire") return to_top == "wire" ? "" : "the wire's model includes " + to;
  if (to_top == "wire") return "";
  // pl790-sim's program reads its command line and its HOST:PORT as kesta does, and nothing
  // else of ours.
  if (from == "sim/main" && (to == "platform/posix" || to == "platform/remote")) return "";
  if (from_top == "sim" || to_top == "sim") {
    return from_top == "sim" && to_top != "sim" ? "sim/ includes the demonstration"
           : from_top == "sim" || from_top == "app" || from_top == "pxl"
               ? ""
               : "only the programs (app/, pxl/) join the software controller to the demonstration";
  }
  if (!kRank.count(from_top) || !kRank.count(to_top)) return "";
  if (kRank.at(to_top) > kRank.at(from_top)) return "climbs a layer";
  // The two worlds under platform/ are reached only from the programs, never from each other.
  const bool to_world = to == "platform/posix" || to == "platform/virtual";
  const bool program = from_top == "app" || from_top == "pxl";
  if (to_world && from != to && !program) {
    return "reaches past the platform's seams into " + to;
  }
  return "";
}

TEST(LayersTest, NoFileOfTheProductIncludesAFolderAboveItsOwn) {
  const fs::path src = fs::path(KESTA_SOURCE_DIR) / "src";
  std::vector<std::string> faults;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const fs::path& file = entry.path();
    if (!entry.is_regular_file() || is_test_code(file)) continue;
    if (file.extension() != ".h" && file.extension() != ".cpp") continue;
    const std::string from = fs::relative(file.parent_path(), src).generic_string();
    for (const Include& inc : includes_of(file)) {
      if (inc.system) continue;
      const std::string to = folder_of(inc.path);
      if (to.empty()) continue;
      if (const std::string why = refusal(from, to); !why.empty()) {
        faults.push_back(fs::relative(file, src).generic_string() + " -> " + inc.path + ": " + why);
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    return all;
  }();
}

TEST(LayersTest, ThePortableLayersIncludeNoSystemOrTerminalHeaders) {
  const fs::path src = fs::path(KESTA_SOURCE_DIR) / "src";
  // Headers of the C and C++ standard libraries look like these; POSIX and ncurses do not.
  static const std::regex kStandard(R"(^(c[a-z]+|[a-z_]+)$)");
  std::vector<std::string> faults;
  for (const std::string& folder : kPortable) {
    for (const auto& entry : fs::directory_iterator(src / folder)) {
      for (const Include& inc : includes_of(entry.path())) {
        if (inc.system && !std::regex_match(inc.path, kStandard) &&
            !inc.path.starts_with("gtest/") && !inc.path.starts_with("gmock/")) {
          faults.push_back(folder + "/" + entry.path().filename().string() + " -> <" + inc.path +
                           ">");
        }
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    return all;
  }();
}

TEST(LayersTest, TheRulesRefuseTheArrowsThatClimb) {
  const struct {
    const char* from;
    const char* to;
    bool allowed;
  } cases[] = {
      {"sections", "driver", true},
      {"driver", "sections", false},
      {"console", "link", false},
      {"link", "console", true},
      {"console", "forms", true},
      {"forms", "console", false},
      {"platform/virtual", "driver", false},
      {"link", "platform/posix", false},
      {"app", "platform/posix", true},
      {"sim", "platform", false},
      {"sim", "wire", true},
      {"platform", "wire", true},
      {"wire", "platform", false},
      {"wire", "sim", false},
      {"app", "sim", true},
      {"sections", "sim", false},
      {"app", "testing", false},
      {"testing", "app", true},
      {"platform/posix", "platform", true},
      {"platform/virtual", "platform/posix", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.from, c.to).empty(), c.allowed) << c.from << " -> " << c.to;
  }
}

}  // namespace
}  // namespace kesta
