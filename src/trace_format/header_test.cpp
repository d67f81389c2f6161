#include "trace_format/header.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace trace_format {
namespace {

TEST(TraceHeaderTest, TheLineWrittenIsReadBackFieldByField) {
  Header written;
  written.program = "kesta";
  written.version = "0.3.0";
  written.port = "/dev/my port";
  written.speed = 1200;
  written.frame = "7E2";
  written.cts_used = true;
  written.microseconds = true;
  written.byte_runs = true;
  written.date =
      utc_date(std::chrono::sys_days{std::chrono::year{2000} / 2 / 29} + std::chrono::hours(23) +
               std::chrono::minutes(59) + std::chrono::milliseconds(59'999));
  const std::string line = header_line(written);
  EXPECT_EQ(line,
            "# kesta 0.3.0 /dev/my\\x20port 1200 7E2 cts=yes time=us bytes=runs "
            "2000-02-29T23:59:59Z");
  std::string error;
  const auto read = parse_header(line, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->program, "kesta");
  EXPECT_EQ(read->version, "0.3.0");
  EXPECT_EQ(read->port, "/dev/my port");
  EXPECT_EQ(read->speed, 1200);
  EXPECT_EQ(read->frame, "7E2");
  EXPECT_TRUE(read->cts_used);
  EXPECT_TRUE(read->microseconds);
  EXPECT_TRUE(read->byte_runs);
  EXPECT_EQ(read->date, "2000-02-29T23:59:59Z");
  EXPECT_EQ(read->text, line);

  // Older kestas' headers: no form of the bytes, so each is escaped alone; older still, no
  // unit either, so milliseconds.
  struct Older {
    bool microseconds;
    const char* line;
  };
  for (const Older& o :
       {Older{true, "# kesta 0.3.0 /dev/my\\x20port 1200 7E2 cts=yes time=us 2000-02-29T23:59:59Z"},
        Older{false, "# kesta 0.3.0 /dev/my\\x20port 1200 7E2 cts=yes 2000-02-29T23:59:59Z"}}) {
    written.byte_runs = false;
    written.microseconds = o.microseconds;
    EXPECT_EQ(header_line(written), o.line);
    const auto older = parse_header(o.line, error);
    ASSERT_TRUE(older) << error;
    EXPECT_FALSE(older->byte_runs);
    EXPECT_EQ(older->microseconds, o.microseconds);
    EXPECT_TRUE(older->cts_used);
  }
}

TEST(TraceHeaderTest, TheFormOfTheBytesIsNamedOnlyAsTheWriterNamesIt) {
  for (const char* line :
       {"# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us bytes=each 2026-12-24T09:00:00Z",
        "# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes bytes=runs 2026-12-24T09:00:00Z",
        "# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes bytes=runs time=us 2026-12-24T09:00:00Z"}) {
    std::string error;
    EXPECT_EQ(parse_header(line, error), std::nullopt) << line;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace trace_format
