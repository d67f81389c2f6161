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
  written.date =
      utc_date(std::chrono::sys_days{std::chrono::year{2000} / 2 / 29} + std::chrono::hours(23) +
               std::chrono::minutes(59) + std::chrono::milliseconds(59'999));
  const std::string line = header_line(written);
  EXPECT_EQ(line, "# kesta 0.3.0 /dev/my\\x20port 1200 7E2 cts=yes time=us 2000-02-29T23:59:59Z");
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
  EXPECT_EQ(read->date, "2000-02-29T23:59:59Z");
  EXPECT_EQ(read->text, line);

  // An older kesta's header: no unit, so milliseconds.
  written.cts_used = false;
  written.microseconds = false;
  const auto older = parse_header(header_line(written), error);
  ASSERT_TRUE(older) << error;
  EXPECT_FALSE(older->microseconds);
  EXPECT_FALSE(older->cts_used);
  EXPECT_EQ(header_line(written),
            "# kesta 0.3.0 /dev/my\\x20port 1200 7E2 cts=no 2000-02-29T23:59:59Z");
}

}  // namespace
}  // namespace trace_format
