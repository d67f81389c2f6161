// A gzip stream made piece by piece: each piece ends where a reader can decompress everything
// given so far (a sync flush), so that a compressed file followed while it is written is never
// more than one write behind the text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct z_stream_s;  // zlib's

namespace kesta {

class GzipDeflater {
 public:
  GzipDeflater();
  ~GzipDeflater();
  GzipDeflater(const GzipDeflater&) = delete;
  GzipDeflater& operator=(const GzipDeflater&) = delete;

  // Whether zlib could start; nothing is made otherwise.
  bool ready() const { return ready_; }
  // Appends to `out` the compressed form of `size` bytes at `data`, readable up to their end;
  // `last` ends the stream with its trailer, after which nothing more is taken.
  bool put(const char* data, std::size_t size, bool last, std::string& out);

 private:
  std::unique_ptr<z_stream_s> z_;
  bool ready_ = false;
  bool ended_ = false;
};

}  // namespace kesta
