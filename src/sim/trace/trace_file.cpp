#include "sim/trace/trace_file.h"

#include <optional>
#include <sstream>

#include "trace_format/escape.h"
#include "trace_format/header.h"
#include "trace_format/stamp.h"

namespace pl790 {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

trace_format::Unit unit_of(bool microseconds) {
  return microseconds ? trace_format::Unit::kMicroseconds : trace_format::Unit::kMilliseconds;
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

std::optional<TraceRecord> parse_record(std::string_view line, const TraceHeader& header,
                                        std::string& error) {
  const bool microseconds = header.microseconds;
  const auto blank = line.find(' ');
  const auto at = trace_format::parse_stamp(line.substr(0, blank), unit_of(microseconds));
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
  r.at = *at * (microseconds ? kMicrosecond : kMillisecond);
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
  auto bytes = trace_format::unescaped(
      line.substr(3), why,
      header.byte_runs ? trace_format::Spelling::kRuns : trace_format::Spelling::kEach);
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

TraceReader::TraceReader(std::istream& in) : in_(&in) {
  if (gzip_begins(in)) {
    inflating_ = std::make_unique<InflatingBuffer>(*in.rdbuf());
    inflated_ = std::make_unique<std::istream>(inflating_.get());
    in_ = inflated_.get();
  }
  const auto line = next_line();
  if (error_) return;
  if (!line) {
    error_ = TraceError{1, "the trace is empty (the link was never opened?)"};
    return;
  }
  std::string error;
  auto header = trace_format::parse_header(*line, error);
  if (!header) {
    error_ = TraceError{number_, error};
    return;
  }
  header_ = std::move(*header);
}

std::optional<std::string_view> TraceReader::next_line() {
  if (error_) return std::nullopt;
  ++number_;
  line_.resize(kLongestLine + 1);  // and the terminating NUL that getline adds
  in_->getline(line_.data(), static_cast<std::streamsize>(line_.size()));
  const auto taken = static_cast<std::size_t>(in_->gcount());
  if (in_->eof() && inflating_ && inflating_->error()) {
    error_ = TraceError{number_, "the compressed trace is damaged: " + *inflating_->error()};
    return std::nullopt;
  }
  if (in_->eof()) {
    if (taken > 0)
      error_ = TraceError{number_, "the last line has no line end (was the trace cut short?)"};
    return std::nullopt;
  }
  if (in_->fail()) {
    error_ = TraceError{number_, "a line longer than " + std::to_string(kLongestLine) +
                                     " characters (kesta writes none so long)"};
    return std::nullopt;
  }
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
  if (error.empty()) record = parse_record(*line, header_, error);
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

std::string trace_text(std::string_view bytes) { return trace_format::escaped(bytes); }

std::string trace_seconds(Nanos at, bool microseconds) {
  return trace_format::stamp_text(at / (microseconds ? kMicrosecond : kMillisecond),
                                  unit_of(microseconds));
}

}  // namespace pl790
