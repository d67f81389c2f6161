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

  // An older kesta's header: no form of the bytes, so each is escaped alone.
  written.byte_runs = false;
  const auto before_runs = parse_header(header_line(written), error);
  ASSERT_TRUE(before_runs) << error;
  EXPECT_FALSE(before_runs->byte_runs);
  EXPECT_TRUE(before_runs->microseconds);
  EXPECT_EQ(header_line(written),
            "# kesta 0.3.0 /dev/my\\x20port 1200 7E2 cts=yes time=us 2000-02-29T23:59:59Z");

  // Older still: no unit either, so milliseconds.
  written.cts_used = false;
  written.microseconds = false;
  const auto older = parse_header(header_line(written), error);
  ASSERT_TRUE(older) << error;
  EXPECT_FALSE(older->microseconds);
  EXPECT_FALSE(older->cts_used);
  EXPECT_EQ(header_line(written),
            "# kesta 0.3.0 /dev/my\\x20port 1200 7E2 cts=no 2000-02-29T23:59:59Z");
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
