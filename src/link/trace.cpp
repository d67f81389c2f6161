#include "link/trace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

namespace kesta {

namespace {

// The open string's fields after "COM1:": speed, parity, data bits, stop bits, options.
std::vector<std::string_view> open_fields(std::string_view open_string) {
  std::vector<std::string_view> fields;
  const auto colon = open_string.find(':');
  if (colon != std::string_view::npos) open_string.remove_prefix(colon + 1);
  while (!open_string.empty()) {
    const auto comma = open_string.find(',');
    fields.push_back(open_string.substr(0, comma));
    if (comma == std::string_view::npos) break;
    open_string.remove_prefix(comma + 1);
  }
  return fields;
}

// "9600 8N1" from "COM1:9600,N,8,1,..."; CTS is used when the CS time-out is not zero.
std::string line_settings(std::string_view open_string, bool& cts_used) {
  const std::vector<std::string_view> f = open_fields(open_string);
  cts_used = false;
  for (std::string_view option : f) {
    if (option.size() > 2 && option.substr(0, 2) == "CS") cts_used = option.substr(2) != "0";
  }
  if (f.size() < 4) return "? ?";
  return std::string(f[0]) + " " + std::string(f[2]) + std::string(f[1]) + std::string(f[3]);
}

std::string utc_stamp(std::chrono::system_clock::time_point t) {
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

constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The six digits of a stamp's microseconds, `value` below a million.
char* put_six_digits(char* out, std::uint32_t value) {
  const auto pair = [](std::uint32_t two_digits) {
    return &kDigitPairs[std::size_t{2} * two_digits];
  };
  std::memcpy(out, pair(value / 10'000), 2);
  std::memcpy(out + 2, pair(value / 100 % 100), 2);
  std::memcpy(out + 4, pair(value % 100), 2);
  return out + 6;
}

// The most a byte takes in the trace's form: \xHH.
constexpr std::size_t kMostPerByte = 4;

// Writes `bytes` at `out` in the trace's form and returns the end; `out` has room for
// kMostPerByte a byte. A busy link has a byte on every line, so no formatting calls.
char* put_trace_bytes(char* out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      *out++ = '\\';
      *out++ = '\\';
    } else if (c >= 0x20 && c < 0x7F) {
      *out++ = ch;
    } else {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string trace_bytes(std::string_view bytes) {
  std::string s(kMostPerByte * bytes.size(), '\0');
  s.resize(static_cast<std::size_t>(put_trace_bytes(s.data(), bytes) - s.data()));
  return s;
}

std::string trace_header(const TraceSource& source, std::string_view open_string,
                         std::chrono::system_clock::time_point opened) {
  // The header's fields are separated by blanks, so a blank in the port's name is escaped.
  std::string port;
  for (char c : trace_bytes(source.port))
    port += c == ' ' ? std::string("\\x20") : std::string(1, c);
  bool cts_used = false;
  const std::string settings = line_settings(open_string, cts_used);
  return "# " + source.program + " " + source.version + " " + port + " " + settings +
         (cts_used ? " cts=yes" : " cts=no") + " time=us " + utc_stamp(opened);
}

TraceWriter::TraceWriter(std::FILE* file, TraceSource source, WallClock wall_clock)
    : file_(file), source_(std::move(source)), wall_clock_(std::move(wall_clock)) {}

TraceWriter::~TraceWriter() { flush(); }

void TraceWriter::on_open(Instant at, std::string_view open_string) {
  if (opened_) return;
  opened_ = true;
  origin_ = at;
  gather(trace_header(source_, open_string, wall_clock_()) + "\n");
  // The header goes out at once: it says the run has begun.
  write_out();
  last_write_ = at;
}

void TraceWriter::on_send(Instant at, Form, std::string_view bytes) {
  end_rx_line();
  add_line(at, "TX", bytes);
}

void TraceWriter::on_receive(Instant at, std::uint8_t byte) {
  if (rx_ && (at - rx_->last > kRxGap || rx_->bytes.size() == kRxLineBytes)) end_rx_line();
  if (!rx_) rx_ = RxLine{at, at, {}};
  rx_->last = at;
  rx_->bytes += static_cast<char>(byte);
}

void TraceWriter::service(Instant now) {
  if (rx_ && now - rx_->last > kRxGap) end_rx_line();
}

void TraceWriter::before_sleep(Instant now, Instant next_round) {
  if (rx_ && now - rx_->last > kRxGap) end_rx_line();
  write_if_due(now, next_round);
}

Instant TraceWriter::next_deadline() {
  // The RX line is ended once a byte that would join it is too late to come; it is written
  // then or at a later round, as any other line.
  if (failure_ || !rx_) return kNever;
  return rx_->last + kRxGap + Duration(1);
}

void TraceWriter::flush() {
  end_rx_line();
  write_out();
}

void TraceWriter::close(Instant at, int status) {
  if (!opened_ || closed_) return;
  end_rx_line();
  add_line(at, "END", std::to_string(status));
  closed_ = true;
  write_out();
}

void TraceWriter::add_line(Instant at, std::string_view direction, std::string_view bytes) {
  if (failure_ || closed_) return;
  const auto us = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(at - origin_).count()));
  // "S.uuuuuu DIR BYTES\n": the seconds, then six digits of microseconds. A busy link has a
  // line per byte, so the line is made in place at the end of what is gathered, and the
  // seconds' digits, the same for a thousand lines, are made once for all of them.
  const std::uint64_t seconds = us / 1'000'000;
  if (seconds != stamp_seconds_) {
    stamp_seconds_ = seconds;
    char* const text = stamp_seconds_text_.data();
    stamp_seconds_size_ = static_cast<std::size_t>(
        std::to_chars(text, text + stamp_seconds_text_.size(), seconds).ptr - text);
  }
  // The seconds (copied whole, the digits and what follows them, and then written over), '.',
  // six digits, a blank, the direction, a blank, the bytes, the line's end.
  char* out = room_for(stamp_seconds_text_.size() + 8 + direction.size() + 1 +
                       kMostPerByte * bytes.size() + 1);
  std::memcpy(out, stamp_seconds_text_.data(), stamp_seconds_text_.size());
  out += stamp_seconds_size_;
  *out++ = '.';
  out = put_six_digits(out, static_cast<std::uint32_t>(us % 1'000'000));
  *out++ = ' ';
  out = std::copy(direction.begin(), direction.end(), out);
  *out++ = ' ';
  out = put_trace_bytes(out, bytes);
  *out++ = '\n';
  gathered_ = static_cast<std::size_t>(out - pending_.data());
}

void TraceWriter::gather(std::string_view text) {
  std::copy(text.begin(), text.end(), room_for(text.size()));
  gathered_ += text.size();
}

char* TraceWriter::room_for(std::size_t size) {
  if (pending_.size() - gathered_ < size) {
    pending_.resize(std::max(2 * pending_.size(), gathered_ + size));
  }
  return pending_.data() + gathered_;
}

void TraceWriter::end_rx_line() {
  if (!rx_) return;
  add_line(rx_->first, "RX", rx_->bytes);
  rx_.reset();
}

void TraceWriter::write_if_due(Instant now, Instant next_round) {
  if (gathered_ == 0 || next_round <= last_write_ + kWriteEvery) return;
  write_out();
  last_write_ = now;
}

void TraceWriter::write_out() {
  const std::size_t size = std::exchange(gathered_, 0);
  if (failure_ || size == 0) return;
  errno = 0;
  const bool written = std::fwrite(pending_.data(), 1, size, file_) == size;
  const bool flushed = written && std::fflush(file_) == 0;
  if (!flushed) failure_ = errno != 0 ? std::strerror(errno) : "write error";
}

}  // namespace kesta
