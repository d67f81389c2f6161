#include "sim/trace/trace_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "sim/trace/trace_file.h"
#include "testing/sim/whole_trace.h"

namespace pl790 {
namespace {

const std::string kTrace =
    "# kesta 0.4.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us 2026-12-24T09:00:00Z\n"
    "0.000100 TX \\x03\\x0d\n"
    "0.001142 TX I 0\\x0d\n"
    "0.012500 RX 007\\x0d\n"
    "2.061187 TX  !\"#$%&'()*+\\x7f\\x80\\xa0\n"
    "3.000000 END 0\n";

// gzip's form of `text`, made by zlib as gzip makes it: each piece flushed so that what is
// written so far reads to its end; the stream's trailer unless `unfinished`.
std::string gzip_of(const std::vector<std::string>& pieces, bool unfinished = false) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size() && !unfinished;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pieces[i].data()));
    z.avail_in = static_cast<uInt>(pieces[i].size());
    int result = Z_OK;
    do {
      char chunk[256];
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
      out.append(chunk, sizeof chunk - z.avail_out);
    } while (last ? result != Z_STREAM_END : z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

std::string records_of(const std::string& file) {
  const auto parsed = parse_trace(file);
  if (const auto* e = std::get_if<TraceError>(&parsed)) {
    return "line " + std::to_string(e->line) + ": " + e->message;
  }
  std::string listed;
  for (const TraceRecord& r : std::get<Trace>(parsed).records) {
    listed += std::to_string(r.line) + " " + std::to_string(r.at) + " " +
              std::to_string(static_cast<int>(r.direction)) + " " + r.bytes + "\n";
  }
  return listed;
}

TEST(TraceInflateTest, ACompressedTraceReadsAsItsTextDoes) {
  const std::string plain = records_of(kTrace);
  ASSERT_EQ(plain.find("line "), std::string::npos) << plain;
  const std::string head = kTrace.substr(0, kTrace.find("2.061187"));
  const std::string tail = kTrace.substr(head.size());
  struct Case {
    const char* name;
    std::string file;
  };
  const Case cases[] = {
      {"one piece", gzip_of({kTrace})},
      {"flushed at a line's end and in a line", gzip_of({head, tail.substr(0, 5), tail.substr(5)})},
      // As gzip makes of files joined end to end.
      {"two members", gzip_of({head}) + gzip_of({tail})},
      // A file still being written: what is flushed is there, its trailer is not.
      {"without its trailer", gzip_of({kTrace}, true)},
  };
  for (const Case& c : cases) EXPECT_EQ(records_of(c.file), plain) << c.name;

  // A live file cut within a line reads to the last whole one, and says the last is cut.
  const std::string cut = records_of(gzip_of({head, tail.substr(0, 5)}, true));
  EXPECT_EQ(cut, "line 5: the last line has no line end (was the trace cut short?)");
}

// A file followed as it grows: each piece comes only when asked for, as its writer writes it.
class Pieces final : public std::streambuf {
 public:
  explicit Pieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  std::size_t given() const { return given_; }

 protected:
  int_type underflow() override {
    if (given_ == pieces_.size()) return traits_type::eof();
    std::string& p = pieces_[given_++];
    setg(p.data(), p.data(), p.data() + p.size());
    return traits_type::to_int_type(p[0]);
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t given_ = 0;
};

TEST(TraceInflateTest, WhatTheWriterHasFlushedIsReadWithoutWaitingForMore) {
  const std::string first = kTrace.substr(0, kTrace.find("0.001142"));
  const std::string all = gzip_of({first, kTrace.substr(first.size())});
  // The writer's first flush alone, then the rest: where the first ends is where the first
  // piece of the stream ends.
  const std::string flushed = gzip_of({first}, true);
  ASSERT_TRUE(all.starts_with(flushed));
  Pieces file({flushed, all.substr(flushed.size())});
  std::istream in(&file);
  TraceReader reader(in);
  ASSERT_FALSE(reader.error()) << reader.error()->message;
  const auto record = reader.next();
  ASSERT_TRUE(record) << (reader.error() ? reader.error()->message : "");
  EXPECT_EQ(record->bytes, "\x03\r");
  EXPECT_EQ(file.given(), 1u) << "the reader asked for more than it needed";
  std::size_t rest = 0;
  while (reader.next()) ++rest;
  EXPECT_EQ(rest, 4u);
  EXPECT_FALSE(reader.error());
}

TEST(TraceInflateTest, ADamagedCompressedTraceIsRefusedAtTheLineWhereItBreaks) {
  const auto changed = [](std::string file, std::size_t at) {
    file[at] = static_cast<char>(file[at] ^ 0x55);
    return file;
  };
  const std::string whole = gzip_of({kTrace});
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  const Case cases[] = {
      // The text is whole, but not the text that was written: its check (the CRC) says so.
      {"a byte of its check changed", changed(whole, whole.size() - 8),
       "line 7: the compressed trace is damaged: incorrect data check"},
      // Whichever sees it first, the text's reader or the check, refuses it.
      {"a byte in the middle changed", changed(whole, whole.size() / 2), "line "},
      {"not gzip after its member", gzip_of({kTrace}) + "# more\n",
       "the compressed trace is damaged"},
      {"the gzip magic alone", "\x1f", "the trace is empty"},
      {"an empty stream", gzip_of({""}), "the trace is empty"},
  };
  for (const Case& c : cases) {
    const std::string got = records_of(c.file);
    EXPECT_NE(got.find(c.error), std::string::npos) << c.name << ": " << got;
  }
}

}  // namespace
}  // namespace pl790
