#include "trace_format/stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace trace_format {
namespace {

TEST(TraceStampTest, TheWriterInPlaceTheTextAndTheReaderAgree) {
  struct Case {
    std::uint64_t us;
    const char* text;
  };
  // In the writer's order: across seconds, back to an earlier second (a stamp the writer's
  // seconds were made for must not be kept), and with more digits of seconds than before.
  const Case cases[] = {
      {0, "0.000000"},
      {999'999, "0.999999"},
      {1'000'000, "1.000000"},
      {1'000'001, "1.000001"},
      {61'250'000, "61.250000"},
      {2'000'007, "2.000007"},
      {999'999'999'999, "999999.999999"},
      {7, "0.000007"},
  };
  StampWriter writer;
  for (const Case& c : cases) {
    char room[StampWriter::kMostChars];
    char* end = writer.put(room, c.us);
    EXPECT_EQ(std::string(room, static_cast<std::size_t>(end - room)), c.text);
    EXPECT_EQ(stamp_text(static_cast<std::int64_t>(c.us), Unit::kMicroseconds), c.text);
    EXPECT_EQ(parse_stamp(c.text, Unit::kMicroseconds), static_cast<std::int64_t>(c.us));
  }
  // The largest stamp, within its room (which the sanitizers' build watches).
  char room[StampWriter::kMostChars];
  char* end = writer.put(room, ~std::uint64_t{0});
  EXPECT_EQ(std::string(room, static_cast<std::size_t>(end - room)), "18446744073709.551615");
}

TEST(TraceStampTest, EachUnitHasItsDecimalsAndNoOtherSpellingIsRead) {
  EXPECT_EQ(stamp_text(12'345, Unit::kMilliseconds), "12.345");
  EXPECT_EQ(parse_stamp("12.345", Unit::kMilliseconds), 12'345);
  EXPECT_EQ(parse_stamp("123456789.000", Unit::kMilliseconds), 123'456'789'000);
  for (const char* other : {"12.345", "012.345678", "12,345678", ".345678", "12.34567a",
                            "1234567890.000000", "12.3456789", "-1.000000", ""}) {
    EXPECT_EQ(parse_stamp(other, Unit::kMicroseconds), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace trace_format
