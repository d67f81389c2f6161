#include "judge/report_json.h"

#include <nlohmann/json.hpp>

namespace kesta {

namespace {

using json = nlohmann::ordered_json;

// Seconds to the microsecond, as a number a program reads.
double seconds(Duration d) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) /
         1e6;
}

json optional_count(const std::optional<std::uint64_t>& n) { return n ? json(*n) : json(nullptr); }

json run_json(const RunRecord& run, std::size_t number) {
  json sections = json::array();
  for (const SectionReached& s : run.sections) {
    sections.push_back({{"section", s.label}, {"at_s", seconds(s.at)}});
  }
  json differences = json::array();
  for (const Difference& d : run.differences) {
    differences.push_back({{"what", d.what},
                           {"reply", d.reply},
                           {"expected", d.expected},
                           {"section", d.section},
                           {"at_s", seconds(d.at)},
                           {"where", d.where.empty() ? json(nullptr) : json(d.where)}});
  }
  json events = json::array();
  for (const FarEndEvent& e : run.events) {
    events.push_back({{"at_s", seconds(e.at)}, {"what", e.what}});
  }
  return {{"run", number},
          {"start", utc_iso8601(run.start)},
          {"duration_s", seconds(run.duration)},
          {"sections", sections},
          {"bytes_sent", run.sent},
          {"bytes_received", run.received},
          {"longest_cts_wait_s", seconds(run.longest_cts_wait)},
          {"bytes_lost", optional_count(run.lost)},
          {"bytes_malformed", optional_count(run.malformed)},
          {"checked", run.checked},
          {"replies_checked", run.replies_checked},
          {"replies_differed", run.differed},
          {"differences", differences},
          {"far_end_events", events},
          {"fatal", run.fatal.empty() ? json(nullptr) : json(run.fatal)},
          {"exit_status", run.status},
          {"ended", ending(run)},
          {"verdict", verdict(run)}};
}

}  // namespace

std::string utc_iso8601(std::chrono::system_clock::time_point t) {
  const auto s = std::chrono::floor<std::chrono::seconds>(t);
  const auto day = std::chrono::floor<std::chrono::days>(s);
  const std::chrono::year_month_day ymd(day);
  const std::chrono::hh_mm_ss hms(s - day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02lldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(hms.hours().count()), static_cast<long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  return buf;
}

std::string report_json(const Report& report) {
  json answers = json::object();
  for (const auto& [name, value] : report.answers) answers[name] = value;
  json runs = json::array();
  std::size_t passed = 0;
  for (std::size_t i = 0; i < report.runs.size(); ++i) {
    runs.push_back(run_json(report.runs[i], i + 1));
    passed += report.runs[i].status == 0 ? 1 : 0;
  }
  const json document = {
      {"program", report.program},
      {"version", report.version},
      {"port", report.port},
      {"answers", answers},
      {"runs_asked", report.runs_asked},
      {"runs_passed", passed},
      {"runs_failed", report.runs.size() - passed},
      {"runs", runs},
      {"files", report.files},
      {"exit_status", report.exit_status ? json(*report.exit_status) : json(nullptr)},
      {"ended", report.exit_status ? json(report.ended) : json("running")},
  };
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace kesta
