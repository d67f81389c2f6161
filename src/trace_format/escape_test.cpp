#include "trace_format/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace trace_format {
namespace {

TEST(TraceEscapeTest, EscapesEverythingButPrintableAsciiAndDoublesTheBackslash) {
  struct Case {
    std::string bytes;
    Spelling spelling;
    const char* text;
  };
  const Case cases[] = {
      {"I 0\r", Spelling::kEach, "I 0\\x0d"},
      {"a\\b", Spelling::kEach, "a\\\\b"},
      {"\x03\x7f\xa0~", Spelling::kEach, "\\x03\\x7f\\xa0~"},
      {std::string("\0 \xff", 3), Spelling::kEach, "\\x00 \\xff"},
      // In a header field the blank parts the fields.
      {"/dev/my port\\", Spelling::kField, "/dev/my\\x20port\\\\"},
      {"\x01 ", Spelling::kField, "\\x01\\x20"},
      // Unprintable bytes in a row are one run; a lone one, the blank and the backslash are
      // written as in the other spelling.
      {"\x03\r", Spelling::kRuns, "\\[030d]"},
      {"I 0\r", Spelling::kRuns, "I 0\\x0d"},
      {"~\x7f\x80\x81 !\\\x9f", Spelling::kRuns, "~\\[7f8081] !\\\\\\x9f"},
      {std::string("\0\0\\\xff\xfe", 5), Spelling::kRuns, "\\[0000]\\\\\\[fffe]"},
      {"", Spelling::kRuns, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(c.bytes, c.spelling), c.text);
    std::string error;
    EXPECT_EQ(unescaped(c.text, error, c.spelling), c.bytes) << c.text << ": " << error;
  }
}

TEST(TraceEscapeTest, EveryByteComesBackAsItWentWithinTheRoomPromised) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Each byte alone between printable ones too, and the worst case for runs: pairs.
  std::string alone;
  for (int b = 0; b < 256; ++b) alone += std::string(1, static_cast<char>(b)) + "a";
  for (const Spelling spelling : {Spelling::kEach, Spelling::kRuns, Spelling::kField}) {
    for (const std::string& bytes : {all, alone, std::string("\x01\x02z\x03\x04z")}) {
      std::string error;
      EXPECT_EQ(unescaped(escaped(bytes, spelling), error, spelling), bytes) << error;
      std::string room(kMostPerByte * bytes.size(), '#');
      const char* end = put_bytes(room.data(), bytes, spelling);
      EXPECT_EQ(std::string(room.data(), static_cast<std::size_t>(end - room.data())),
                escaped(bytes, spelling));
    }
  }
}

// A byte written in another spelling than its own is refused, not read as that byte.
TEST(TraceEscapeTest, EachByteHasOneSpelling) {
  struct Case {
    const char* text;
    Spelling spelling;
    const char* error;  // its start
  };
  const Case cases[] = {
      {"\\x41", Spelling::kEach, "\\x41 is 'A'"},
      {"\\x5c", Spelling::kEach, "\\x5c is the backslash"},
      {"\\x20", Spelling::kEach, "\\x20 is ' '"},
      {"\\x0D", Spelling::kEach, "\\x needs two lower-case hex digits (column 1)"},
      {"\\r", Spelling::kEach, "a backslash that begins neither"},
      {"\t", Spelling::kEach, "byte 0x09 stands as it is"},
      // Runs are only where the header names them.
      {"\\[0102]", Spelling::kEach, "a backslash that begins neither"},
      {"\\[0102]", Spelling::kField, "a backslash that begins neither"},
      {"a\\x01\\x02", Spelling::kRuns,
       "unprintable bytes in a row are written as one \\[...] (column 6)"},
      {"\\[0102]\\x03", Spelling::kRuns, "unprintable bytes in a row"},
      {"\\[0102]\\[0304]", Spelling::kRuns, "unprintable bytes in a row"},
      {"\\x01\\[0203]", Spelling::kRuns, "unprintable bytes in a row"},
      {"\\[01]", Spelling::kRuns, "\\[ holds fewer than two bytes"},
      {"\\[]", Spelling::kRuns, "\\[ holds fewer than two bytes"},
      {"\\[0141]", Spelling::kRuns, "\\[ holds 'A'"},
      {"\\[0120]", Spelling::kRuns, "\\[ holds ' '"},
      {"\\[015c]", Spelling::kRuns, "\\[ holds '\\'"},
      {"\\[01FF]", Spelling::kRuns, "\\[ takes pairs of lower-case hex digits"},
      {"\\[010]", Spelling::kRuns, "\\[ takes pairs of lower-case hex digits"},
      {"\\[0102", Spelling::kRuns, "\\[ without its ]"},
      {"\\[", Spelling::kRuns, "\\[ without its ]"},
      {"\\x", Spelling::kRuns, "\\x needs two lower-case hex digits"},
      {"\\y", Spelling::kRuns, "a backslash that begins neither \\\\, \\xHH nor \\["},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(unescaped(c.text, error, c.spelling), std::nullopt) << c.text;
    EXPECT_TRUE(error.starts_with(c.error)) << c.text << ": " << error;
  }
  // Apart from each other, two lone bytes are each \xHH.
  std::string error;
  EXPECT_EQ(unescaped("\\x01a\\x02", error, Spelling::kRuns), std::string("\x01") + "a\x02")
      << error;
}

}  // namespace
}  // namespace trace_format
