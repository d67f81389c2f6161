#include "trace_format/header.h"

#include <cstdio>
#include <vector>

#include "trace_format/escape.h"
#include "trace_format/stamp.h"

namespace trace_format {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!digit(c)) return false;
  }
  return true;
}

std::vector<std::string_view> split_blanks(std::string_view s) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto blank = s.find(' ');
    fields.push_back(s.substr(0, blank));
    if (blank == std::string_view::npos) return fields;
    s.remove_prefix(blank + 1);
  }
}

bool is_utc_date(std::string_view s) {
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (kForm[i] == 'd' ? !digit(s[i]) : s[i] != kForm[i]) return false;
  }
  return true;
}

bool is_frame(std::string_view s) {
  return s.size() == 3 && s[0] >= '5' && s[0] <= '8' &&
         std::string_view("NEOMS").find(s[1]) != std::string_view::npos &&
         (s[2] == '1' || s[2] == '2');
}

constexpr char kHeaderForm[] =
    "expected '# PROGRAM VERSION PORT SPEED FRAME cts=yes|no [time=us [bytes=runs]] DATE'";

// The fields after the program and its version: port, speed, frame.
bool parse_line_fields(const std::vector<std::string_view>& f, Header& h, std::string& error) {
  std::string why;
  auto port = unescaped(f[2], why, Spelling::kField);
  if (!port) {
    error = "the port: " + why;
    return false;
  }
  h.port = *port;
  if (!all_digits(f[3]) || f[3].size() > 7) {
    error = "the speed '" + std::string(f[3]) + "' is not a number of bits per second";
    return false;
  }
  h.speed = std::stoi(std::string(f[3]));
  if (!is_frame(f[4])) {
    error = "the frame '" + std::string(f[4]) + "' is not of the form 8N1";
    return false;
  }
  h.frame = f[4];
  return true;
}

}  // namespace

std::string header_line(const Header& h) {
  return "# " + h.program + " " + h.version + " " + escaped(h.port, Spelling::kField) + " " +
         std::to_string(h.speed) + " " + h.frame + (h.cts_used ? " cts=yes" : " cts=no") +
         (h.microseconds ? " " + std::string(kMicrosecondsField) : std::string()) +
         (h.microseconds && h.byte_runs ? " " + std::string(kRunsField) : std::string()) + " " +
         h.date;
}

std::string utc_date(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t);
  const auto day = floor<days>(secs);
  const year_month_day ymd(day);
  const hh_mm_ss hms(secs - day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<long long>(hms.hours().count()),
                static_cast<long long>(hms.minutes().count()),
                static_cast<long long>(hms.seconds().count()));
  return buf;
}

std::optional<Header> parse_header(std::string_view line, std::string& error) {
  if (line.substr(0, 2) != "# ") {
    error = std::string("the header is missing: ") + kHeaderForm;
    return std::nullopt;
  }
  const std::vector<std::string_view> f = split_blanks(line.substr(2));
  // An older kesta wrote no unit: its stamps are in milliseconds; and before the runs, no form
  // of the bytes.
  const bool has_unit = (f.size() == 8 || f.size() == 9) && f[6].starts_with("time=");
  const bool has_form = f.size() == 9 && has_unit;
  if (f.size() != 7 && !has_unit) {
    error = "the header has " + std::to_string(f.size()) + " fields, " + kHeaderForm;
    return std::nullopt;
  }
  for (std::string_view field : f) {
    if (field.empty()) {
      error = std::string("an empty header field (two blanks in a row?), ") + kHeaderForm;
      return std::nullopt;
    }
  }
  Header h;
  h.program = f[0];
  h.version = f[1];
  if (!parse_line_fields(f, h, error)) return std::nullopt;
  if (f[5] != "cts=yes" && f[5] != "cts=no") {
    error = "expected cts=yes or cts=no, not '" + std::string(f[5]) + "'";
    return std::nullopt;
  }
  h.cts_used = f[5] == "cts=yes";
  if (has_unit && f[6] != kMicrosecondsField) {
    error = "expected time=us, not '" + std::string(f[6]) + "'";
    return std::nullopt;
  }
  h.microseconds = has_unit;
  if (has_form && f[7] != kRunsField) {
    error = "expected bytes=runs, not '" + std::string(f[7]) + "'";
    return std::nullopt;
  }
  h.byte_runs = has_form;
  if (!is_utc_date(f.back())) {
    error = "the date '" + std::string(f.back()) + "' is not of the form 2026-12-24T09:00:00Z";
    return std::nullopt;
  }
  h.date = f.back();
  h.text = line;
  return h;
}

}  // namespace trace_format
