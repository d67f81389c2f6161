#include "outputs/gzip_deflater.h"

#include <zlib.h>

#include <array>

namespace kesta {

namespace {

// zlib's window bits for a gzip stream, not a raw or zlib one.
constexpr int kGzipWindow = 15 + 16;
constexpr int kMemoryLevel = 8;

}  // namespace

GzipDeflater::GzipDeflater() : z_(std::make_unique<z_stream>()) {
  ready_ = deflateInit2(z_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, kMemoryLevel,
                        Z_DEFAULT_STRATEGY) == Z_OK;
}

GzipDeflater::~GzipDeflater() {
  if (ready_) deflateEnd(z_.get());
}

bool GzipDeflater::put(const char* data, std::size_t size, bool last, std::string& out) {
  if (!ready_ || ended_) return false;
  z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z_->avail_in = static_cast<uInt>(size);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  std::array<char, std::size_t{16} * 1024> chunk{};
  // Until the flush is complete: all input taken and the output no longer filling the chunk.
  for (;;) {
    z_->next_out = reinterpret_cast<Bytef*>(chunk.data());
    z_->avail_out = static_cast<uInt>(chunk.size());
    const int result = deflate(z_.get(), flush);
    if (result == Z_STREAM_ERROR) return false;
    out.append(chunk.data(), chunk.size() - z_->avail_out);
    if (last ? result == Z_STREAM_END : z_->avail_out != 0) break;
  }
  ended_ = last;
  return true;
}

}  // namespace kesta
