#include "sim/trace/trace_file.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/sim/whole_trace.h"

namespace pl790 {
namespace {

const std::string kHeader = "# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes 2026-12-24T09:00:00Z\n";

TEST(TraceFileTest, ReadsTheHeaderAndEveryLineWithItsBytesTimeAndLineNumber) {
  const std::string text = kHeader +
                           "0.000 TX \\x03\\x0d\n"
                           "0.001 TX I 0\\x0d\n"
                           "0.012 RX 007\\x0d\n"
                           "0.012 TX \n"  // an empty send
                           "61.125 TX a\\\\b \\x80\\xff~\n";
  const auto parsed = parse_trace(text);
  ASSERT_TRUE(std::holds_alternative<Trace>(parsed)) << std::get<TraceError>(parsed).message;
  const Trace& t = std::get<Trace>(parsed);
  EXPECT_EQ(t.header.program, "kesta");
  EXPECT_EQ(t.header.version, "0.3.0");
  EXPECT_EQ(t.header.port, "/dev/ttyUSB0");
  EXPECT_EQ(t.header.speed, 9600);
  EXPECT_EQ(t.header.frame, "8N1");
  EXPECT_TRUE(t.header.cts_used);
  EXPECT_EQ(t.header.date, "2026-12-24T09:00:00Z");
  EXPECT_EQ(t.header.text + "\n", kHeader);
  ASSERT_EQ(t.records.size(), 5u);
  using D = TraceRecord::Direction;
  EXPECT_EQ(t.records[0].bytes, "\x03\r");
  EXPECT_EQ(t.records[1].at, 1 * kMillisecond);
  EXPECT_EQ(t.records[2].direction, D::kRx);
  EXPECT_EQ(t.records[2].bytes, "007\r");
  EXPECT_EQ(t.records[3].bytes, "");
  EXPECT_EQ(t.records[4].line, 6);
  EXPECT_EQ(t.records[4].at, 61'125 * kMillisecond);
  EXPECT_EQ(t.records[4].bytes, "a\\b \x80\xff~");
  EXPECT_EQ(trace_text(t.records[4].bytes), "a\\\\b \\x80\\xff~");
}

// Where the header names runs, unprintable bytes in a row are read from one \[...].
TEST(TraceFileTest, ReadsTheBytesInTheFormTheHeaderNames) {
  const auto parsed = parse_trace(
      "# kesta 0.5.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us bytes=runs 2026-12-24T09:00:00Z\n"
      "0.000000 TX \\[030d]\n"
      "0.000100 TX ~\\[7f80]\\\\ \\x9f\n"
      "0.012500 RX 007\\x0d\n");
  ASSERT_TRUE(std::holds_alternative<Trace>(parsed)) << std::get<TraceError>(parsed).message;
  const Trace& t = std::get<Trace>(parsed);
  EXPECT_TRUE(t.header.byte_runs);
  ASSERT_EQ(t.records.size(), 3u);
  EXPECT_EQ(t.records[0].bytes, "\x03\r");
  EXPECT_EQ(t.records[1].bytes, "~\x7f\x80\\ \x9f");
  EXPECT_EQ(t.records[2].bytes, "007\r");
}

TEST(TraceFileTest, APortWithABlankAndTheOtherAnswer) {
  const auto parsed =
      parse_trace("# kesta 1.0 /dev/my\\x20port 1200 7E2 cts=no 2000-02-29T00:00:00Z\n");
  ASSERT_TRUE(std::holds_alternative<Trace>(parsed)) << std::get<TraceError>(parsed).message;
  const Trace& t = std::get<Trace>(parsed);
  EXPECT_EQ(t.header.port, "/dev/my port");
  EXPECT_EQ(t.header.speed, 1200);
  EXPECT_EQ(t.header.frame, "7E2");
  EXPECT_FALSE(t.header.cts_used);
  EXPECT_TRUE(t.records.empty());
}

struct Bad {
  const char* what;
  std::string text;
  int line;
  const char* message;  // the start of the message
};

void PrintTo(const Bad& b, std::ostream* os) { *os << b.what; }

class TraceFileRejectsTest : public testing::TestWithParam<Bad> {};

TEST_P(TraceFileRejectsTest, NamingTheLine) {
  const auto parsed = parse_trace(GetParam().text);
  ASSERT_TRUE(std::holds_alternative<TraceError>(parsed));
  const TraceError& e = std::get<TraceError>(parsed);
  EXPECT_EQ(e.line, GetParam().line);
  EXPECT_TRUE(e.message.starts_with(GetParam().message)) << e.message;
}

const std::string kLine = "0.000 TX a\n";
const std::string kHeaderUs =
    "# kesta 0.4.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us 2026-12-24T09:00:00Z\n";
const std::string kHeaderRuns =
    "# kesta 0.5.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us bytes=runs 2026-12-24T09:00:00Z\n";
// The longest line the reader takes: a send of that many characters.
const std::string kLongestSend =
    "0.000 TX " + std::string(TraceReader::kLongestLine - 9, 'a') + "\n";

INSTANTIATE_TEST_SUITE_P(
    Trace, TraceFileRejectsTest,
    testing::Values(
        Bad{"empty", "", 1, "the trace is empty"},
        Bad{"no header", kLine, 1, "the header is missing"},
        Bad{"a header field short", "# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 2026-12-24T09:00:00Z\n", 1,
            "the header has 6 fields"},
        Bad{"two blanks in the header",
            "# kesta 0.3.0  /dev/ttyUSB0 9600 8N1 cts=yes 2026-12-24T09:00:00Z\n", 1,
            "the header has 8 fields"},
        Bad{"an unknown answer", "# kesta 0.3.0 p 9600 8N1 cts=maybe 2026-12-24T09:00:00Z\n", 1,
            "expected cts=yes or cts=no"},
        Bad{"a local date", "# kesta 0.3.0 p 9600 8N1 cts=no 2026-12-24 09:00\n", 1,
            "the header has 8 fields"},
        Bad{"a date without its zone", "# kesta 0.3.0 p 9600 8N1 cts=no 2026-12-24T09:00:00\n", 1,
            "the date"},
        Bad{"a frame of nine bits", "# kesta 0.3.0 p 9600 9N1 cts=no 2026-12-24T09:00:00Z\n", 1,
            "the frame"},
        Bad{"a speed in words", "# kesta 0.3.0 p fast 8N1 cts=no 2026-12-24T09:00:00Z\n", 1,
            "the speed"},
        Bad{"a header cut short", kHeader.substr(0, 20), 1, "the last line has no line end"},
        Bad{"two decimals", kHeader + "0.00 TX a\n", 2, "expected a time"},
        Bad{"a leading zero", kHeader + "01.000 TX a\n", 2, "expected a time"},
        Bad{"no time", kHeader + "TX a\n", 2, "expected a time"},
        Bad{"neither TX nor RX", kHeader + "0.000 XX a\n", 2, "expected TX, RX or END"},
        Bad{"no blank after TX", kHeader + "0.000 TX\n", 2, "expected TX, RX or END"},
        Bad{"nothing after the time", kHeader + "0.000\n", 2, "expected TX, RX or END"},
        Bad{"an end without its status", kHeader + "0.000 END\n", 2, "expected TX, RX or END"},
        Bad{"an end with an empty status", kHeader + "0.000 END \n", 2, "END takes the exit"},
        Bad{"an end with a word", kHeader + "0.000 END ok\n", 2, "END takes the exit status"},
        Bad{"an end past 255", kHeader + "0.000 END 256\n", 2, "END takes the exit status"},
        Bad{"an end with a leading zero", kHeader + "0.000 END 01\n", 2, "END takes the exit"},
        Bad{"an end going back", kHeader + "1.000 TX a\n0.999 END 0\n", 3, "the time 0.999"},
        Bad{"a line after the end", kHeader + "0.000 END 0\n" + kLine, 3,
            "a line after the closing line"},
        Bad{"a second end", kHeader + "0.000 END 0\n0.000 END 0\n", 3,
            "a line after the closing line"},
        Bad{"an empty RX line", kHeader + "0.000 RX \n", 2, "an RX line without bytes"},
        Bad{"a printable byte escaped", kHeader + kLine + "0.000 TX \\x41\n", 3, "\\x41 is 'A'"},
        Bad{"the backslash escaped as hex", kHeader + "0.000 TX \\x5c\n", 2, "\\x5c is the"},
        Bad{"upper case hex", kHeader + "0.000 TX \\x0D\n", 2, "\\x needs two lower-case"},
        Bad{"one hex digit", kHeader + "0.000 TX \\x0\n", 2, "\\x needs two lower-case"},
        Bad{"another escape", kHeader + "0.000 TX \\r\n", 2, "a backslash that begins"},
        Bad{"a lone backslash at the end", kHeader + "0.000 TX a\\\n", 2,
            "a backslash that begins"},
        Bad{"a raw tab", kHeader + "0.000 TX a\tb\n", 2, "byte 0x09 stands as it is"},
        Bad{"a CR LF line end", kHeader + "0.000 TX a\r\n", 2, "byte 0x0d stands as it is"},
        Bad{"a raw high byte", kHeader + "0.000 RX \xe9\n", 2, "byte 0xe9"},
        Bad{"time going back", kHeader + "1.000 TX a\n0.999 TX b\n", 3,
            "the time 0.999 is earlier than the line before (1.000)"},
        Bad{"an empty line", kHeader + kLine + "\n" + kLine, 3, "an empty line"},
        Bad{"a second header", kHeader + kLine + kHeader, 3, "a second header"},
        Bad{"the last line cut short", kHeader + kLine + "0.001 TX b", 3,
            "the last line has no line end"},
        Bad{"a run where the header names none", kHeaderUs + "0.000001 TX \\[0102]\n", 2,
            "a backslash that begins neither"},
        Bad{"bytes of a run apart", kHeaderRuns + "0.000001 TX a\\x01\\x02\n", 2,
            "unprintable bytes in a row are written as one"},
        Bad{"another form of the bytes",
            "# kesta 0.5.0 p 9600 8N1 cts=no time=us bytes=hex 2026-12-24T09:00:00Z\n", 1,
            "expected bytes=runs, not 'bytes=hex'"},
        Bad{"another unit", "# kesta 0.4.0 p 9600 8N1 cts=no time=ms 2026-12-24T09:00:00Z\n", 1,
            "expected time=us, not 'time=ms'"},
        Bad{"the unit after the date",
            "# kesta 0.4.0 p 9600 8N1 cts=no 2026-12-24T09:00:00Z "
            "time=us\n",
            1, "the header has 8 fields"},
        Bad{"microseconds without the unit", kHeader + kLine + "0.000001 TX a\n", 3,
            "expected a time such as 12.345 (seconds, three decimals"},
        Bad{"milliseconds in microseconds", kHeaderUs + "0.000001 TX a\n" + kLine, 3,
            "expected a time such as 12.345678 (seconds, six decimals"},
        Bad{"five decimals in microseconds", kHeaderUs + "0.00001 TX a\n", 2,
            "expected a time such as 12.345678"},
        Bad{"a line one longer than the reader takes",
            kHeader + kLine + "0.000 TX a" + kLongestSend.substr(9), 3,
            "a line longer than 1048576 characters"},
        Bad{"a header longer than the reader takes",
            "# " + std::string(TraceReader::kLongestLine, 'k') + "\n", 1,
            "a line longer than 1048576 characters"}),
    [](const auto& param_info) {
      std::string name;
      bool upper = true;
      for (const char* c = param_info.param.what; *c; ++c) {
        if (*c == ' ') {
          upper = true;
          continue;
        }
        name += upper ? static_cast<char>(std::toupper(*c)) : *c;
        upper = false;
      }
      return name;
    });

TEST(TraceFileTest, TheClosingLineIsTheLastRecordWithTheExitStatus) {
  struct Case {
    const char* line;
    int status;
  };
  for (const Case c :
       {Case{"2.500 END 0", 0}, Case{"2.500 END 2", 2}, Case{"2.500 END 255", 255}}) {
    const auto parsed = parse_trace(kHeader + kLine + c.line + "\n");
    ASSERT_TRUE(std::holds_alternative<Trace>(parsed)) << std::get<TraceError>(parsed).message;
    const Trace& t = std::get<Trace>(parsed);
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[1].direction, TraceRecord::Direction::kEnd) << c.line;
    EXPECT_EQ(t.records[1].status, c.status) << c.line;
    EXPECT_EQ(t.records[1].at, 2'500 * kMillisecond) << c.line;
    EXPECT_EQ(t.records[1].line, 3);
    EXPECT_EQ(t.records[1].bytes, "");
  }
}

TEST(TraceFileTest, TimesAreWrittenAsTheTraceWritesThem) {
  EXPECT_EQ(trace_seconds(0), "0.000");
  EXPECT_EQ(trace_seconds(61'125 * kMillisecond + 999'999), "61.125");
  EXPECT_EQ(trace_seconds(3600'000 * kMillisecond), "3600.000");
  EXPECT_EQ(trace_seconds(0, true), "0.000000");
  EXPECT_EQ(trace_seconds(61'125'001 * kMicrosecond + 999, true), "61.125001");
  EXPECT_EQ(trace_seconds(3600'000'000 * kMicrosecond, true), "3600.000000");
}

TEST(TraceFileTest, TimesAreReadInTheUnitTheHeaderNames) {
  struct Case {
    std::string header;
    std::string time;
    Nanos at;
  };
  const Case cases[] = {
      {kHeader, "0.001", 1'000'000},
      {kHeader, "61.125", 61'125'000'000},
      {kHeader, "123456789.999", 123'456'789'999'000'000},
      {kHeaderUs, "0.000001", 1'000},
      {kHeaderUs, "0.001042", 1'042'000},
      {kHeaderUs, "61.125001", 61'125'001'000},
      {kHeaderUs, "123456789.999999", 123'456'789'999'999'000},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_trace(c.header + c.time + " TX a\n");
    ASSERT_TRUE(std::holds_alternative<Trace>(parsed))
        << c.time << ": " << std::get<TraceError>(parsed).message;
    const Trace& t = std::get<Trace>(parsed);
    EXPECT_EQ(t.header.microseconds, c.header == kHeaderUs) << c.time;
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.records[0].at, c.at) << c.time;
    EXPECT_EQ(trace_seconds(t.records[0].at, t.header.microseconds), c.time);
  }
}

TEST(TraceFileTest, TheReaderYieldsOneRecordAtATimeAndTakesALineAsLongAsItsBound) {
  const std::string longest = "0.000200 TX " + std::string(TraceReader::kLongestLine - 12, 'a');
  std::istringstream in(kHeaderUs + "0.000100 TX \\x03\n" + longest + "\n1.000000 RX 0\n");
  TraceReader reader(in);
  ASSERT_FALSE(reader.error().has_value()) << reader.error()->message;
  EXPECT_EQ(reader.header().version, "0.4.0");
  EXPECT_TRUE(reader.header().microseconds);
  const auto first = reader.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->at, 100 * kMicrosecond);
  EXPECT_EQ(first->bytes, "\x03");
  const auto second = reader.next();
  ASSERT_TRUE(second.has_value()) << reader.error()->message;
  EXPECT_EQ(second->line, 3);
  EXPECT_EQ(second->bytes.size(), TraceReader::kLongestLine - 12);
  const auto last = reader.next();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->direction, TraceRecord::Direction::kRx);
  EXPECT_FALSE(reader.next().has_value());
  EXPECT_FALSE(reader.error().has_value());
}

}  // namespace
}  // namespace pl790
