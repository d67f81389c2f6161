#include "trace_format/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace trace_format {
namespace {

TEST(TraceEscapeTest, EscapesEverythingButPrintableAsciiAndDoublesTheBackslash) {
  struct Case {
    std::string bytes;
    bool blank_escaped;
    const char* text;
  };
  const Case cases[] = {
      {"I 0\r", false, "I 0\\x0d"},
      {"a\\b", false, "a\\\\b"},
      {"\x03\x7f\xa0~", false, "\\x03\\x7f\\xa0~"},
      {std::string("\0 \xff", 3), false, "\\x00 \\xff"},
      // In a header field the blank parts the fields.
      {"/dev/my port\\", true, "/dev/my\\x20port\\\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(c.bytes, c.blank_escaped), c.text);
    std::string error;
    EXPECT_EQ(unescaped(c.text, error, c.blank_escaped), c.bytes) << c.text << ": " << error;
  }
}

TEST(TraceEscapeTest, EveryByteComesBackAsItWentAndEachHasOneSpelling) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string error;
  EXPECT_EQ(unescaped(escaped(all), error), all) << error;
  // The writer's in-place form is the same text, within the room it promises.
  std::string room(kMostPerByte * all.size(), '#');
  const char* end = put_bytes(room.data(), all);
  EXPECT_EQ(std::string(room.data(), static_cast<std::size_t>(end - room.data())), escaped(all));
  // A byte written in another spelling than its own is refused, not read as that byte.
  for (const char* other : {"\\x41", "\\x5c", "\\x20", "\\x0D", "\\r", "\t"}) {
    EXPECT_EQ(unescaped(other, error), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace trace_format
