// The rules the folders of src/ keep, and a checker that reads them off a tree of sources: one
// row per folder says what it may include and who may include it, so that every pair of folders
// has a direction and a folder without a row fails until someone writes its row.
#pragma once

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kesta::structure {

struct Rule {
  std::string folder;                    // under src/; "" is src/ itself (main.cpp)
  std::vector<std::string> includes;     // besides its own; "*" is every folder
  std::vector<std::string> included_by;  // the folders above that may reach it
  bool portable = true;                  // no operating-system or terminal-library header
};

// The demonstration's layers point down: app -> sections -> driver -> link -> console ->
// text, with the platform's seams beside text; each world under platform/ is reached only
// by the programs. The software controller (sim/) stands on its own. The test world
// (testing/, tests/support, every *_test.cpp) may use everything and nothing else uses it.
inline const std::vector<Rule>& rules() {
  static const std::vector<Rule> kRules = {
      // The one model of a wire's pacing, a leaf under the program's lines and the software
      // controller's.
      {"wire",
       {},
       {"platform", "platform/posix", "platform/remote", "platform/simulated", "sim", "sim/main"},
       true},
      // The trace's format (its stamps, escapes and header), a leaf under the writer and the
      // readers.
      {"trace_format", {}, {"link", "script"}, true},
      {"text", {}, {}, true},
      {"platform", {}, {}, true},
      {"platform/remote", {"platform"}, {}, true},
      {"platform/posix", {"platform", "platform/remote"}, {}, false},
      {"platform/simulated", {"platform"}, {}, true},
      {"console", {"text", "platform"}, {}, true},
      {"link", {"console", "text", "platform"}, {}, true},
      {"driver", {"link", "console", "text", "platform"}, {}, true},
      {"sections", {"driver", "link", "console", "text", "platform"}, {}, true},
      {"script", {"sections", "driver", "link", "console", "text", "platform"}, {"app"}, true},
      // What a run shows and keeps besides the wire: the simulated display's panel and
      // pictures, and the files kesta writes. Below the programs, beside the sections.
      {"outputs",
       {"driver", "link", "console", "text", "platform", "platform/posix", "platform/simulated",
        "sim"},
       {},
       false},
      // The judge of a run: a software PL790 of its own beside the link, and the run's check
      // record, which a script's expectations reach too.
      {"judge",
       {"link", "console", "text", "platform", "sim", "trace_format"},
       {"app", "script"},
       true},
      {"app",
       {"judge", "outputs", "sections", "driver", "link", "console", "text", "platform",
        "platform/posix", "platform/remote", "platform/simulated", "sim"},
       {},
       false},
      {"", {"app"}, {}, false},
      // Made by CMake in the build tree: the version, from project().
      {"generated", {}, {"app", "sim/main", "pxl"}, true},
      // The software controller and kesta-pxl write PNGs (libpng) and read command lines.
      {"sim", {}, {}, false},
      // pl790-sim's program reads its command line and its HOST:PORT as kesta does, and
      // nothing else of ours.
      // pl790-sim's trace tools: the reader, the replay, decode and its script, the waveform, and
      // the commands that run them. Above the model, which knows nothing of traces.
      {"sim/trace", {"sim", "wire", "trace_format"}, {}, false},
      {"sim/main",
       {"sim", "sim/trace", "judge", "console", "trace_format", "platform/posix",
        "platform/remote"},
       {},
       false},
      {"pxl", {"sections", "text", "platform", "platform/posix", "sim"}, {}, false},
      {"pxl/main", {"pxl", "platform", "platform/posix"}, {}, false},
      {"testing", {"*"}, {}, false},
      {"testing/virtual", {"*"}, {}, false},
      {"testing/sim", {"*"}, {}, false},
  };
  return kRules;
}

// A source as the checker sees it: its path under src/ and the lines it includes, spelled as
// written ("link/ring.h", "../sections/sections.h", <unistd.h>).
struct Include {
  std::string path;
  bool system = false;
};
struct Source {
  std::string path;
  std::vector<Include> includes;
};

inline bool is_test(const std::string& path) { return path.ends_with("_test.cpp"); }

inline std::string folder_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().generic_string();
}

// The folder under src/ that a quoted include names, as the compiler finds it: a path with a
// leading . or .. from the including file, one without a folder beside it, any other from src/
// (or tests/, whose support/ is the test world's). "" with `outside` set when it leaves src/.
inline std::string target_folder(const std::string& from_folder, const std::string& include,
                                 bool& outside) {
  namespace fs = std::filesystem;
  outside = false;
  fs::path p(include);
  if (include.starts_with("./") || include.starts_with("../")) {
    p = fs::path(from_folder) / p;
  } else if (!p.has_parent_path()) {
    return from_folder;
  }
  const std::string normal = p.lexically_normal().generic_string();
  if (normal.starts_with("../") || normal.starts_with("/")) {
    outside = true;
    return "";
  }
  return fs::path(normal).parent_path().generic_string();
}

inline const Rule* rule_of(const std::string& folder) {
  const auto& all = rules();
  const auto it =
      std::find_if(all.begin(), all.end(), [&](const Rule& r) { return r.folder == folder; });
  return it == all.end() ? nullptr : &*it;
}

inline bool test_world(const std::string& folder) {
  return folder == "testing" || folder.starts_with("testing/") || folder == "support" ||
         folder.starts_with("support/");
}

inline bool listed(const std::vector<std::string>& folders, const std::string& folder) {
  return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

// Why a file in `from` may not include a header in `to`, or "" when it may.
inline std::string refusal(const std::string& from, const std::string& to, bool test) {
  const Rule* from_rule = rule_of(from);
  if (!from_rule) return "the folder " + from + " has no row in the rules";
  if (test_world(to)) return test || test_world(from) ? "" : "the product uses the test world";
  const Rule* to_rule = rule_of(to);
  if (!to_rule) return "the folder " + to + " has no row in the rules";
  if (from == to || test || listed(from_rule->includes, "*")) return "";
  if (listed(from_rule->includes, to) || listed(to_rule->included_by, from)) return "";
  return from + "/ may not include " + to + "/";
}

// C and C++ standard headers look like these; POSIX's and the terminal library's do not. The
// JSON library is plain C++ too.
inline bool standard_header(const std::string& header) {
  static const std::regex kStandard(R"(^(c[a-z]+|[a-z_]+)$)");
  return std::regex_match(header, kStandard) || header.starts_with("nlohmann/");
}

// GoogleTest and GoogleMock: the test world's, whichever folder a file sits in.
inline bool test_framework_header(const std::string& header) {
  return header.starts_with("gtest/") || header.starts_with("gmock/");
}

// A header of ours written in angle brackets (<driver/demo.h>): src is an include path, so it
// builds, but the rules would take it for the system's.
inline bool own_header(const std::string& header) {
  const std::string top = header.substr(0, header.find('/'));
  if (top == header) return false;
  if (test_world(top)) return true;
  const auto& all = rules();
  return std::any_of(all.begin(), all.end(), [&](const Rule& r) {
    return !r.folder.empty() && r.folder.substr(0, r.folder.find('/')) == top;
  });
}

// The sources the rules read: every file of src/ is one, so one must be named as such.
inline bool source_name(const std::string& path) {
  return path.ends_with(".h") || path.ends_with(".cpp");
}

// Why `file`, in `from` under `rule`, may not include the system's `header`, or "".
inline std::string system_refusal(const std::string& file, const std::string& from,
                                  const Rule& rule, const std::string& header) {
  if (own_header(header)) return "a header of ours is included in quotes, as the rules read it";
  if (test_framework_header(header)) {
    return is_test(file) || test_world(from) ? "" : "the product uses the test world";
  }
  if (rule.portable && !standard_header(header))
    return from + "/ is portable and touches the system";
  return "";
}

// Every arrow of `tree` that the rules refuse, as "file -> include: why".
inline std::vector<std::string> faults(const std::vector<Source>& tree) {
  std::vector<std::string> found;
  for (const Source& file : tree) {
    const std::string from = folder_of(file.path);
    const Rule* rule = rule_of(from);
    if (!rule) {
      found.push_back(file.path + ": the folder " + from + " has no row in the rules");
      continue;
    }
    if (!source_name(file.path)) {
      found.push_back(file.path + ": a source is named .h or .cpp, or the rules never read it");
      continue;
    }
    for (const Include& inc : file.includes) {
      std::string why;
      if (inc.system) {
        why = system_refusal(file.path, from, *rule, inc.path);
      } else {
        bool outside = false;
        const std::string to = target_folder(from, inc.path, outside);
        why = outside ? "reaches outside src/" : refusal(from, to, is_test(file.path));
      }
      if (!why.empty()) found.push_back(file.path + " -> " + inc.path + ": " + why);
    }
  }
  return found;
}

}  // namespace kesta::structure
