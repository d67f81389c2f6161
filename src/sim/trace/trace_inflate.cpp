#include "sim/trace/trace_inflate.h"

#include <zlib.h>

#include <algorithm>

namespace pl790 {

namespace {

// zlib's window bits for a gzip stream, not a raw or zlib one.
constexpr int kGzipWindow = 15 + 16;

}  // namespace

bool gzip_begins(std::istream& in) { return in.peek() == 0x1f; }

InflatingBuffer::InflatingBuffer(std::streambuf& source)
    : source_(source), z_(std::make_unique<z_stream>()) {
  ready_ = inflateInit2(z_.get(), kGzipWindow) == Z_OK;
  if (!ready_) error_ = "zlib cannot start";
}

InflatingBuffer::~InflatingBuffer() {
  if (ready_) inflateEnd(z_.get());
}

bool InflatingBuffer::take_input() {
  // What the source has at hand, never more: a file followed as it grows has its next bytes
  // only once its writer has written them, and what came before is read now.
  if (traits_type::eq_int_type(source_.sgetc(), traits_type::eof())) return false;
  const std::streamsize at_hand =
      std::min(source_.in_avail(), static_cast<std::streamsize>(kChunk));
  const std::streamsize n = source_.sgetn(in_.data(), std::max<std::streamsize>(at_hand, 1));
  if (n <= 0) return false;
  z_->next_in = reinterpret_cast<Bytef*>(in_.data());
  z_->avail_in = static_cast<uInt>(n);
  return true;
}

InflatingBuffer::int_type InflatingBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!ready_ || error_) return traits_type::eof();
  // Each turn takes more input or makes output, or ends: the source has no more for now.
  for (;;) {
    if (z_->avail_in == 0 && !take_input()) return traits_type::eof();
    z_->next_out = reinterpret_cast<Bytef*>(out_.data());
    z_->avail_out = static_cast<uInt>(kChunk);
    const uInt given = z_->avail_in;
    const int result = inflate(z_.get(), Z_NO_FLUSH);
    const std::size_t made = kChunk - z_->avail_out;
    if (result == Z_BUF_ERROR && made == 0 && z_->avail_in == given && given > 0) {
      error_ = "damaged";  // no way on; not met with zlib's own streams
      return traits_type::eof();
    }
    if (result == Z_STREAM_END) {
      // Another member may follow, as in files joined end to end.
      inflateReset(z_.get());
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      error_ = z_->msg != nullptr ? z_->msg : "damaged";
      if (made == 0) return traits_type::eof();
    }
    if (made > 0) {
      setg(out_.data(), out_.data(), out_.data() + made);
      return traits_type::to_int_type(out_[0]);
    }
  }
}

}  // namespace pl790
