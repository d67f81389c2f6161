#include "link/trace.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

#include "trace_format/escape.h"
#include "trace_format/header.h"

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

// The speed, the frame ("8N1" from "COM1:9600,N,8,1,...") and whether CTS is used: when the CS
// time-out is not zero.
void line_settings(std::string_view open_string, trace_format::Header& h) {
  const std::vector<std::string_view> f = open_fields(open_string);
  for (std::string_view option : f) {
    if (option.size() > 2 && option.substr(0, 2) == "CS") h.cts_used = option.substr(2) != "0";
  }
  if (f.size() < 4) return;
  std::from_chars(f[0].data(), f[0].data() + f[0].size(), h.speed);
  h.frame = std::string(f[2]) + std::string(f[1]) + std::string(f[3]);
}

}  // namespace

std::string trace_header(const TraceSource& source, std::string_view open_string,
                         std::chrono::system_clock::time_point opened) {
  trace_format::Header h;
  h.program = source.program;
  h.version = source.version;
  h.port = source.port;
  h.microseconds = true;
  h.byte_runs = true;
  h.date = trace_format::utc_date(opened);
  line_settings(open_string, h);
  return trace_format::header_line(h);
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

void TraceWriter::on_send(Instant at, Form form, std::string_view bytes) {
  end_rx_line();
  const bool slept = std::exchange(slept_, false);
  // A command line stands alone, so that a reader sees each command whole; a byte or a text
  // joins the open line when no wait came between and it came within kJoinGap of the send
  // before: then the wire was still busy with the line's bytes when it was called, and a
  // reader pacing them from the line's stamp puts it on the wire when it went.
  const bool joinable = (form == Form::kByte || form == Form::kText) && !bytes.empty();
  if (joinable && tx_ && !slept && at >= tx_->last && at - tx_->last <= kJoinGap &&
      tx_bytes_.size() + bytes.size() <= kTxLineBytes) {
    tx_bytes_ += bytes;
    tx_->last = at;
    return;
  }
  end_tx_line();
  if (joinable && bytes.size() < kTxLineBytes && !failure_ && !closed_) {
    // Written when it is ended: its bytes' runs are known then.
    tx_ = TxLine{at, at};
    tx_bytes_.assign(bytes);
    return;
  }
  add_line(at, "TX", bytes);
}

void TraceWriter::on_receive(Instant at, std::uint8_t byte) {
  // The RX line comes after the open TX line: no later send may join that.
  end_tx_line();
  if (rx_ && (at - rx_->last > kRxGap || rx_->bytes.size() == kRxLineBytes)) end_rx_line();
  if (!rx_) rx_ = RxLine{at, at, {}};
  rx_->last = at;
  rx_->bytes += static_cast<char>(byte);
}

void TraceWriter::service(Instant now) {
  if (rx_ && now - rx_->last > kRxGap) end_rx_line();
}

std::optional<Instant> TraceWriter::before_sleep(Instant now, Instant next_round) {
  slept_ = true;
  const bool ended = rx_ && now - rx_->last > kRxGap;
  if (ended) end_rx_line();
  write_if_due(now, next_round);
  if (!ended) return std::nullopt;
  return next_deadline();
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
  end_tx_line();
  if (failure_ || closed_) return;
  const auto us = static_cast<std::uint64_t>(std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::microseconds>(at - origin_).count()));
  // "S.uuuuuu DIR BYTES\n", made in place at the end of what is gathered: a busy link has a
  // line per byte.
  char* out = room_for(trace_format::StampWriter::kMostChars + 1 + direction.size() + 1 +
                       trace_format::kMostPerByte * bytes.size() + 1);
  out = stamps_.put(out, us);
  *out++ = ' ';
  out = std::copy(direction.begin(), direction.end(), out);
  *out++ = ' ';
  out = trace_format::put_bytes(out, bytes, trace_format::Spelling::kRuns);
  *out++ = '\n';
  gathered_ = static_cast<std::size_t>(out - pending_.data());
}

void TraceWriter::end_tx_line() {
  if (!tx_) return;
  const Instant first = tx_->first;
  tx_.reset();
  add_line(first, "TX", tx_bytes_);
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
  if ((gathered_ == 0 && !tx_) || next_round <= last_write_ + kWriteEvery) return;
  write_out();
  last_write_ = now;
}

void TraceWriter::write_out() {
  // A line written out is ended: a send after it starts a line of its own.
  end_tx_line();
  const std::size_t size = std::exchange(gathered_, 0);
  if (failure_ || size == 0) return;
  errno = 0;
  const bool written = std::fwrite(pending_.data(), 1, size, file_) == size;
  const bool flushed = written && std::fflush(file_) == 0;
  if (!flushed) failure_ = errno != 0 ? std::strerror(errno) : "write error";
}

}  // namespace kesta
