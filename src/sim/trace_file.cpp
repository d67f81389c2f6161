#include "sim/trace_file.h"

#include <cstdio>
#include <optional>
#include <sstream>

namespace pl790 {

namespace {

// The largest seconds field read: about 31 years, far inside Nanos.
constexpr std::size_t kMaxSecondsDigits = 9;

bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Upper-case digits give -1 like any other wrong character, so that a byte has only one spelling
// in hex.
int lower_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Callers that need the two digits alone drop the leading 0x with substr(2).
std::string byte_name(unsigned char c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02x", c);
  return buf;
}

// Keeps empty fields, so that two blanks in a row can be noticed: "a", two blanks and "b" give
// "a", "" and "b". The result has at least one field, and the views point into the caller's text.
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
    // The CR of a CR LF line end is refused here, as only the line feed is taken off the line.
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
    // A field that ends too early gives -1, the same as a wrong digit, and nothing is read past
    // its end.
    const int hi = i + 2 < field.size() ? lower_hex(field[i + 2]) : -1;
    const int lo = i + 3 < field.size() ? lower_hex(field[i + 3]) : -1;
    if (hi < 0 || lo < 0) {
      error = "\\x needs two lower-case hex digits (column " + std::to_string(i + 1) + ")";
      return std::nullopt;
    }
    const auto b = static_cast<unsigned char>(hi * 16 + lo);
    // The backslash is left to the next check, which has its own message. The blank depends on the
    // field: \x20 is accepted in the port and refused in a record.
    if (printable(b) && b != '\\' && !(blank_escaped && b == ' ')) {
      error = "\\x" + std::string(field.substr(i + 2, 2)) + " is '" +
              std::string(1, static_cast<char>(b)) + "', which the trace writes as it is";
      return std::nullopt;
    }
    if (b == '\\') {
      error = "\\x5c is the backslash, which the trace writes as \\\\";
      return std::nullopt;
    }
    bytes += static_cast<char>(b);
    // With the loop's own step this passes all four characters of \xHH.
    i += 3;
  }
  return bytes;
}

// "12.345" in milliseconds, or "12.345678" in microseconds; nullopt unless it is exactly that
// form.
std::optional<Nanos> parse_seconds(std::string_view s, bool microseconds) {
  const std::size_t decimals = microseconds ? 6 : 3;
  const auto dot = s.find('.');
  // In 12.345 the dot is at 2 and the length is 2 + 1 + 3; any other number of decimals fails
  // here. A second dot fails in the loop, as it is not a digit.
  if (dot == std::string_view::npos || dot == 0 || dot > kMaxSecondsDigits ||
      s.size() != dot + 1 + decimals) {
    return std::nullopt;
  }
  if (dot > 1 && s[0] == '0') return std::nullopt;  // no leading zeros
  // The dot is skipped, so the digits form one whole number: 12.345 gives 12345, then multiplied
  // by the unit. Nine digits and six decimals stay below 10^18 ns.
  Nanos units = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i == dot) continue;
    if (!digit(s[i])) return std::nullopt;
    units = units * 10 + (s[i] - '0');
  }
  return units * (microseconds ? kMicrosecond : kMillisecond);
}

bool all_digits(std::string_view s) {
  // The loop finds no wrong character in an empty field and would let it pass.
  if (s.empty()) return false;
  for (char c : s) {
    if (!digit(c)) return false;
  }
  return true;
}

// "2026-12-24T09:00:00Z"
bool is_utc_date(std::string_view s) {
  // A d stands for a digit, any other character for itself. Only the form is compared, not whether
  // the month or the hour exists.
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (kForm[i] == 'd' ? !digit(s[i]) : s[i] != kForm[i]) return false;
  }
  return true;
}

// Data bits, parity letter and stop bits: 7E2 passes, 9N1 does not. The length is tested first
// because the indexes rely on it.
bool is_frame(std::string_view s) {
  return s.size() == 3 && s[0] >= '5' && s[0] <= '8' &&
         std::string_view("NEOMS").find(s[1]) != std::string_view::npos &&
         (s[2] == '1' || s[2] == '2');
}

constexpr char kHeaderForm[] =
    "expected '# PROGRAM VERSION PORT SPEED FRAME cts=yes|no [time=us] DATE'";

// The fields after the program and its version: port, speed, frame.
bool parse_line_fields(const std::vector<std::string_view>& f, TraceHeader& h, std::string& error) {
  // parse_header has already checked the number of fields, so f[2] to f[4] exist.
  std::string why;
  auto port = unescape(f[2], why, true);
  if (!port) {
    error = "the port: " + why;
    return false;
  }
  h.port = *port;
  // std::stoi throws on text that is no number or does not fit; digits alone, seven at most, rule
  // out both.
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

std::optional<TraceHeader> parse_header(std::string_view line, std::string& error) {
  if (line.substr(0, 2) != "# ") {
    error = std::string("the header is missing: ") + kHeaderForm;
    return std::nullopt;
  }
  const std::vector<std::string_view> f = split_blanks(line.substr(2));
  // An older kesta wrote no unit: its times are in milliseconds.
  const bool has_unit = f.size() == 8 && f[6].starts_with("time=");
  // Eight fields are accepted only with time= in the seventh place. The indexes below rely on this
  // count.
  if (f.size() != 7 && !has_unit) {
    error = "the header has " + std::to_string(f.size()) + " fields, " + kHeaderForm;
    return std::nullopt;
  }
  // The count can still be right when a field is missing and two blanks stand in its place.
  for (std::string_view field : f) {
    if (field.empty()) {
      error = std::string("an empty header field (two blanks in a row?), ") + kHeaderForm;
      return std::nullopt;
    }
  }
  TraceHeader h;
  h.program = f[0];
  h.version = f[1];
  if (!parse_line_fields(f, h, error)) return std::nullopt;
  if (f[5] != "cts=yes" && f[5] != "cts=no") {
    error = "expected cts=yes or cts=no, not '" + std::string(f[5]) + "'";
    return std::nullopt;
  }
  h.cts_used = f[5] == "cts=yes";
  // Any time= field was counted as a unit above, so time=ms gets this message and not one about
  // the number of fields.
  if (has_unit && f[6] != "time=us") {
    error = "expected time=us, not '" + std::string(f[6]) + "'";
    return std::nullopt;
  }
  h.microseconds = has_unit;
  // The date comes last in both forms, as f[6] or, after a unit, f[7].
  if (!is_utc_date(f.back())) {
    error = "the date '" + std::string(f.back()) + "' is not of the form 2026-12-24T09:00:00Z";
    return std::nullopt;
  }
  h.date = f.back();
  // This must be a copy: `line` points into the reader's buffer, which the next line overwrites.
  h.text = line;
  return h;
}

// The closing line's exit status: 0 to 255, as a program's status is, without leading zeros.
std::optional<TraceRecord> parse_status(std::string_view status, TraceRecord& r,
                                        std::string& error) {
  const bool number = all_digits(status) && status.size() <= 3 &&
                      (status.size() == 1 || status[0] != '0') &&
                      std::stoi(std::string(status)) <= 255;
  if (!number) {
    error = "END takes the exit status, 0 to 255, not '" + std::string(status) + "'";
    return std::nullopt;
  }
  r.direction = TraceRecord::Direction::kEnd;
  r.status = std::stoi(std::string(status));
  return r;
}

std::optional<TraceRecord> parse_record(std::string_view line, bool microseconds,
                                        std::string& error) {
  const auto blank = line.find(' ');
  const auto at = parse_seconds(line.substr(0, blank), microseconds);
  if (!at) {
    error = microseconds ? "expected a time such as 12.345678 (seconds, six decimals, as the "
                           "header's time=us says) at the start of the line"
                         : "expected a time such as 12.345 (seconds, three decimals, as a "
                           "header without time= says) at the start of the line";
    return std::nullopt;
  }
  if (blank == std::string_view::npos) {
    error = "expected TX, RX or END after the time";
    return std::nullopt;
  }
  line.remove_prefix(blank + 1);
  TraceRecord r;
  r.at = *at;
  if (line.substr(0, 4) == "END ") {
    return parse_status(line.substr(4), r, error);
  }
  if (line.substr(0, 3) == "TX ") {
    r.direction = TraceRecord::Direction::kTx;
  } else if (line.substr(0, 3) == "RX ") {
    r.direction = TraceRecord::Direction::kRx;
  } else {
    error = "expected TX, RX or END and one blank after the time";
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

// The stream is held by reference, so it must outlive the reader.
TraceReader::TraceReader(std::istream& in) : in_(in) {
  const auto line = next_line();
  // next_line also returns nothing when it fails, so its error has to be looked at before the
  // trace is called empty.
  if (error_) return;
  if (!line) {
    error_ = TraceError{1, "the trace is empty (the link was never opened?)"};
    return;
  }
  std::string error;
  auto header = parse_header(*line, error);
  if (!header) {
    error_ = TraceError{number_, error};
    return;
  }
  header_ = std::move(*header);
}

// The view points into line_ and holds only until the next call.
std::optional<std::string_view> TraceReader::next_line() {
  if (error_) return std::nullopt;
  // Counted before the read, so that an error names the line being read.
  ++number_;
  line_.resize(kLongestLine + 1);  // and the terminating NUL that getline adds
  in_.getline(line_.data(), static_cast<std::streamsize>(line_.size()));
  const auto taken = static_cast<std::size_t>(in_.gcount());
  // Tested before fail(), because getline sets both flags when the end comes with nothing read. If
  // characters were taken, they are a line without its line feed.
  if (in_.eof()) {
    if (taken > 0)
      error_ = TraceError{number_, "the last line has no line end (was the trace cut short?)"};
    return std::nullopt;
  }
  // getline fails when the buffer is full before a line feed comes; a line of exactly kLongestLine
  // characters still fits.
  if (in_.fail()) {
    error_ = TraceError{number_, "a line longer than " + std::to_string(kLongestLine) +
                                     " characters (kesta writes none so long)"};
    return std::nullopt;
  }
  // gcount includes the line feed: "ab" and its end count as 3, of which 2 belong to the line.
  return std::string_view(line_.data(), taken - 1);
}

std::optional<TraceRecord> TraceReader::next() {
  const auto line = next_line();
  if (!line) return std::nullopt;
  std::string error;
  if (line->empty()) error = "an empty line";
  if (error.empty() && closed_) error = "a line after the closing line (END)";
  if (error.empty() && line->front() == '#') error = "a second header";
  std::optional<TraceRecord> record;
  if (error.empty()) record = parse_record(*line, header_.microseconds, error);
  if (record && record->at < last_) {
    error = "the time " + trace_seconds(record->at, header_.microseconds) +
            " is earlier than the line before (" + trace_seconds(last_, header_.microseconds) + ")";
  }
  if (!error.empty()) {
    error_ = TraceError{number_, error};
    return std::nullopt;
  }
  last_ = record->at;
  closed_ = record->direction == TraceRecord::Direction::kEnd;
  record->line = number_;
  return record;
}

// Gives the whole trace or an error; records read before the error are dropped.
std::variant<Trace, TraceError> parse_trace(std::string_view text) {
  std::istringstream in{std::string(text)};
  TraceReader reader(in);
  Trace trace;
  if (reader.error()) return *reader.error();
  trace.header = reader.header();
  while (auto record = reader.next()) trace.records.push_back(std::move(*record));
  // next() returns nothing both at the end and at an error, and only error() tells them apart.
  if (reader.error()) return *reader.error();
  return trace;
}

std::string trace_text(std::string_view bytes) {
  std::string s;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // The backslash is printable too, so it has to be tested first. A blank stays as it is, which
    // fits a record but not a header field.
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

std::string trace_seconds(Nanos at, bool microseconds) {
  const Nanos unit = microseconds ? kMicrosecond : kMillisecond;
  const Nanos per_second = 1'000'000'000 / unit;
  // Whole division cuts the rest: 61125 ms and 999999 ns give 61125, written as 61.125.
  const Nanos n = at / unit;
  char buf[32];
  std::snprintf(buf, sizeof buf, microseconds ? "%lld.%06lld" : "%lld.%03lld",
                static_cast<long long>(n / per_second), static_cast<long long>(n % per_second));
  return buf;
}

}  // namespace pl790
