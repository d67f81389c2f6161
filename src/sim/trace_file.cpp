#include "sim/trace_file.h"

#include <cstdio>
#include <optional>

namespace pl790 {

namespace {

// The largest seconds field read: about 31 years, far inside Nanos.
constexpr std::size_t kMaxSecondsDigits = 9;

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool digit(char c) { return c >= '0' && c <= '9'; }

int lower_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string byte_name(unsigned char c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02x", c);
  return buf;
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

// Reads the escaped byte field; on failure `error` says why. In a header field the blank is
// escaped too, as it separates the fields.
std::optional<std::string> unescape(std::string_view field, std::string& error,
                                    bool blank_escaped = false) {
  std::string bytes;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (!printable(c)) {
      error = "byte " + byte_name(c) + " stands as it is; the trace writes it as \\x" +
              byte_name(c).substr(2);
      return std::nullopt;
    }
    if (c != '\\') {
      bytes += static_cast<char>(c);
      continue;
    }
    if (i + 1 < field.size() && field[i + 1] == '\\') {
      bytes += '\\';
      ++i;
      continue;
    }
    if (i + 1 >= field.size() || field[i + 1] != 'x') {
      error =
          "a backslash that begins neither \\\\ nor \\xHH (column " + std::to_string(i + 1) + ")";
      return std::nullopt;
    }
    const int hi = i + 2 < field.size() ? lower_hex(field[i + 2]) : -1;
    const int lo = i + 3 < field.size() ? lower_hex(field[i + 3]) : -1;
    if (hi < 0 || lo < 0) {
      error = "\\x needs two lower-case hex digits (column " + std::to_string(i + 1) + ")";
      return std::nullopt;
    }
    const auto b = static_cast<unsigned char>(hi * 16 + lo);
    if (printable(b) && b != '\\' && !(blank_escaped && b == ' ')) {
      error = "\\x" + std::string(field.substr(i + 2, 2)) + " is '" + std::string(1, static_cast<char>(b)) +
              "', which the trace writes as it is";
      return std::nullopt;
    }
    if (b == '\\') {
      error = "\\x5c is the backslash, which the trace writes as \\\\";
      return std::nullopt;
    }
    bytes += static_cast<char>(b);
    i += 3;
  }
  return bytes;
}

// "12.345" in milliseconds; nullopt unless it is exactly that form.
std::optional<Nanos> parse_seconds(std::string_view s) {
  const auto dot = s.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > kMaxSecondsDigits || s.size() != dot + 4) {
    return std::nullopt;
  }
  if (dot > 1 && s[0] == '0') return std::nullopt;  // no leading zeros
  Nanos ms = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == dot) continue;
    if (!digit(s[i])) return std::nullopt;
    ms = ms * 10 + (s[i] - '0');
  }
  return ms * kMillisecond;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!digit(c)) return false;
  }
  return true;
}

// "2026-12-24T09:00:00Z"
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

std::optional<TraceHeader> parse_header(std::string_view line, std::string& error) {
  constexpr char kForm[] = "expected '# PROGRAM VERSION PORT SPEED FRAME cts=yes|no DATE'";
  if (line.substr(0, 2) != "# ") {
    error = std::string("the header is missing: ") + kForm;
    return std::nullopt;
  }
  const std::vector<std::string_view> f = split_blanks(line.substr(2));
  if (f.size() != 7) {
    error = "the header has " + std::to_string(f.size()) + " fields, " + kForm;
    return std::nullopt;
  }
  for (std::string_view field : f) {
    if (field.empty()) {
      error = std::string("an empty header field (two blanks in a row?), ") + kForm;
      return std::nullopt;
    }
  }
  TraceHeader h;
  h.program = f[0];
  h.version = f[1];
  std::string why;
  auto port = unescape(f[2], why, true);
  if (!port) {
    error = "the port: " + why;
    return std::nullopt;
  }
  h.port = *port;
  if (!all_digits(f[3]) || f[3].size() > 7) {
    error = "the speed '" + std::string(f[3]) + "' is not a number of bits per second";
    return std::nullopt;
  }
  h.speed = std::stoi(std::string(f[3]));
  if (!is_frame(f[4])) {
    error = "the frame '" + std::string(f[4]) + "' is not of the form 8N1";
    return std::nullopt;
  }
  h.frame = f[4];
  if (f[5] != "cts=yes" && f[5] != "cts=no") {
    error = "expected cts=yes or cts=no, not '" + std::string(f[5]) + "'";
    return std::nullopt;
  }
  h.cts_used = f[5] == "cts=yes";
  if (!is_utc_date(f[6])) {
    error = "the date '" + std::string(f[6]) + "' is not of the form 2026-12-24T09:00:00Z";
    return std::nullopt;
  }
  h.date = f[6];
  h.text = line;
  return h;
}

std::optional<TraceRecord> parse_record(std::string_view line, std::string& error) {
  const auto blank = line.find(' ');
  const auto at = parse_seconds(line.substr(0, blank));
  if (!at) {
    error = "expected a time such as 12.345 (seconds, three decimals) at the start of the line";
    return std::nullopt;
  }
  if (blank == std::string_view::npos) {
    error = "expected TX or RX after the time";
    return std::nullopt;
  }
  line.remove_prefix(blank + 1);
  TraceRecord r;
  r.at = *at;
  if (line.substr(0, 3) == "TX ") {
    r.direction = TraceRecord::Direction::kTx;
  } else if (line.substr(0, 3) == "RX ") {
    r.direction = TraceRecord::Direction::kRx;
  } else {
    error = "expected TX or RX and one blank after the time";
    return std::nullopt;
  }
  std::string why;
  auto bytes = unescape(line.substr(3), why);
  if (!bytes) {
    error = why;
    return std::nullopt;
  }
  if (bytes->empty() && r.direction == TraceRecord::Direction::kRx) {
    error = "an RX line without bytes";
    return std::nullopt;
  }
  r.bytes = std::move(*bytes);
  return r;
}

}  // namespace

std::variant<Trace, TraceError> parse_trace(std::string_view text) {
  if (text.empty()) {
    return TraceError{1, "the trace is empty (the link was never opened?)"};
  }
  Trace trace;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      return TraceError{number, "the last line has no line end (was the trace cut short?)"};
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    std::string error;
    if (number == 1) {
      auto header = parse_header(line, error);
      if (!header) return TraceError{number, error};
      trace.header = std::move(*header);
      continue;
    }
    if (line.empty()) return TraceError{number, "an empty line"};
    if (line.front() == '#') return TraceError{number, "a second header"};
    auto record = parse_record(line, error);
    if (!record) return TraceError{number, error};
    if (!trace.records.empty() && record->at < trace.records.back().at) {
      return TraceError{number, "the time " + trace_seconds(record->at) +
                                    " is earlier than the line before (" +
                                    trace_seconds(trace.records.back().at) + ")"};
    }
    record->line = number;
    trace.records.push_back(std::move(*record));
  }
  return trace;
}

std::string trace_text(std::string_view bytes) {
  std::string s;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      s += "\\\\";
    } else if (printable(c)) {
      s += ch;
    } else {
      s += "\\x" + byte_name(c).substr(2);
    }
  }
  return s;
}

std::string trace_seconds(Nanos at) {
  const Nanos ms = at / kMillisecond;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return buf;
}

}  // namespace pl790
