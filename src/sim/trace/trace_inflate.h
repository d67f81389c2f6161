// A trace written compressed (kesta --trace FILE.gz) is read as it stands: the reader sees the
// gzip magic and reads the text through this buffer. What is there is read up to its end, so a
// file whose writer is still at work (its trailer not yet written) reads as far as it goes,
// and a file that has grown since reads on.
#pragma once

#include <array>
#include <istream>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>

struct z_stream_s;  // zlib's

namespace pl790 {

// Whether `in` begins as a gzip stream does; nothing is taken from it.
bool gzip_begins(std::istream& in);

class InflatingBuffer final : public std::streambuf {
 public:
  // Reads the compressed bytes from `source` (not owned).
  explicit InflatingBuffer(std::streambuf& source);
  ~InflatingBuffer() override;
  InflatingBuffer(const InflatingBuffer&) = delete;
  InflatingBuffer& operator=(const InflatingBuffer&) = delete;

  // Why the compressed bytes cannot be read on (damaged, or not gzip after the first member).
  const std::optional<std::string>& error() const { return error_; }

 protected:
  int_type underflow() override;

 private:
  // Gives zlib what the source has now; false when it has nothing.
  bool take_input();

  static constexpr std::size_t kChunk = std::size_t{16} * 1024;
  std::streambuf& source_;
  std::unique_ptr<z_stream_s> z_;
  bool ready_ = false;
  std::array<char, kChunk> in_{};
  std::array<char, kChunk> out_{};
  std::optional<std::string> error_;
};

}  // namespace pl790
