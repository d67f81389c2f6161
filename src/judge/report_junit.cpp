#include "judge/report_junit.h"

#include <cstdio>

#include "judge/report_json.h"

namespace kesta {

namespace {

std::string seconds(Duration d) {
  const long long us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%06lld", us / 1'000'000, us % 1'000'000);
  return buf;
}

// The length of the UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_length(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b = byte(0);
  std::size_t n = 0;
  std::uint32_t code = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, code = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, code = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, code = b & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  const bool overlong = (n == 3 && code < 0x800) || (n == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // U+FFFE and U+FFFF are no characters of XML.
  if (overlong || surrogate || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF) return 0;
  return n;
}

std::string attribute(const char* name, std::string_view value) {
  return std::string(" ") + name + "=\"" + xml_text(value) + "\"";
}

struct Case {
  std::string name;
  Duration time{0};
  bool reached = false;
  std::vector<std::string> failures;  // "type\0message"
  std::string failure_type;
};

// The cases of a run before its failures: a case per section, with the time spent in it.
std::vector<Case> section_cases(const RunRecord& run) {
  std::vector<Case> cases;
  if (!run.demonstration) {
    cases.push_back(Case{"replies", run.duration, true, {}, {}});
    return cases;
  }
  for (const char* name : kReportedSections)
    cases.push_back(Case{name, Duration{0}, false, {}, {}});
  for (std::size_t i = 0; i < run.sections.size(); ++i) {
    const SectionReached& s = run.sections[i];
    const Duration until = i + 1 < run.sections.size() ? run.sections[i + 1].at : run.duration;
    for (Case& c : cases) {
      if (c.name != s.label) continue;
      c.reached = true;
      c.time += until - s.at;
    }
  }
  return cases;
}

// The case a failure in `section` belongs to: its own, else (before any section, the opening,
// or in a run that has one case only) the first reached.
Case& case_for(std::vector<Case>& cases, const std::string& section) {
  for (Case& c : cases) {
    if (c.name == section) return c;
  }
  for (Case& c : cases) {
    if (c.reached) return c;
  }
  return cases.front();
}

// The cases of a run, each difference and the fatal ending in the one it came in.
std::vector<Case> cases_of(const RunRecord& run) {
  std::vector<Case> cases = section_cases(run);
  for (const Difference& d : run.differences) {
    Case& c = case_for(cases, d.section);
    c.reached = true;
    c.failures.push_back(difference_text(d));
  }
  if (run.differed > run.differences.size()) {
    case_for(cases, "").failures.push_back(
        "and " + std::to_string(run.differed - run.differences.size()) + " more differences");
  }
  if (run.status != 0 && verdict(run) != "failed") {
    Case& c = case_for(cases, run.sections.empty() ? "" : run.sections.back().label);
    c.reached = true;
    c.failures.push_back(ending(run));
  }
  return cases;
}

}  // namespace

std::string xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      if (const std::size_t n = utf8_length(text.substr(i))) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    ++i;
    switch (b) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&apos;";
        continue;
      default:
        break;
    }
    if (b < 0x20 || b >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string report_junit(const Report& report) {
  std::string suites;
  std::size_t tests = 0, failures = 0;
  Duration total{0};
  for (std::size_t r = 0; r < report.runs.size(); ++r) {
    const RunRecord& run = report.runs[r];
    const std::vector<Case> cases = cases_of(run);
    std::size_t failed = 0, skipped = 0;
    std::string body;
    const std::string classname = report.program + ".run" + std::to_string(r + 1);
    for (const Case& c : cases) {
      body += "    <testcase" + attribute("classname", classname) + attribute("name", c.name) +
              attribute("time", seconds(c.time));
      if (c.failures.empty() && c.reached) {
        body += "/>\n";
        continue;
      }
      body += ">\n";
      if (!c.failures.empty()) {
        ++failed;
        std::string all;
        for (const std::string& f : c.failures) all += f + "\n";
        body += "      <failure" + attribute("message", c.failures.front()) +
                attribute("type", verdict(run) == "failed" ? "difference" : "error") + ">" +
                xml_text(all) + "</failure>\n";
      } else {
        ++skipped;
        body += "      <skipped" + attribute("message", "not reached") + "/>\n";
      }
      body += "    </testcase>\n";
    }
    tests += cases.size();
    failures += failed;
    total += run.duration;
    suites += "  <testsuite" + attribute("name", report.program + " run " + std::to_string(r + 1)) +
              attribute("tests", std::to_string(cases.size())) +
              attribute("failures", std::to_string(failed)) + attribute("errors", "0") +
              attribute("skipped", std::to_string(skipped)) +
              attribute("time", seconds(run.duration)) +
              attribute("timestamp", utc_iso8601(run.start)) + ">\n";
    suites += "    <properties>\n      <property" + attribute("name", "port") +
              attribute("value", report.port) + "/>\n      <property" +
              attribute("name", "exit_status") + attribute("value", std::to_string(run.status)) +
              "/>\n      <property" + attribute("name", "verdict") +
              attribute("value", verdict(run)) + "/>\n    </properties>\n";
    suites += body + "  </testsuite>\n";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites" +
         attribute("name", report.program) + attribute("tests", std::to_string(tests)) +
         attribute("failures", std::to_string(failures)) + attribute("errors", "0") +
         attribute("time", seconds(total)) + ">\n" + suites + "</testsuites>\n";
}

}  // namespace kesta
