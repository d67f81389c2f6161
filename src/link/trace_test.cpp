#include "link/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/commands.h"
#include "platform/simulated/simulated_line.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;
using Form = TrafficObserver::Form;

// 2026-12-24T09:00:00Z
const std::chrono::system_clock::time_point kChristmasEve{
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 24} + 9h};

const TraceSource kSource{"kesta", "0.3.0", "/dev/ttyUSB0"};

// A trace written to memory; text() is what has reached the file so far.
class MemoryTrace {
 public:
  MemoryTrace() : file_(open_memstream(&text_, &size_)) {}
  ~MemoryTrace() {
    std::fclose(file_);
    std::free(text_);
  }
  std::FILE* file() { return file_; }
  std::string text() const { return std::string(text_, size_); }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

TEST(TraceTest, HeaderNamesProgramPortLineSettingsCtsAnswerAndUtcDate) {
  struct Case {
    TraceSource source;
    const char* open_string;
    std::chrono::system_clock::time_point opened;
    const char* header;
  };
  const Case cases[] = {
      {kSource, kOpenStringCts, kChristmasEve,
       "# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us bytes=runs 2026-12-24T09:00:00Z"},
      {kSource, kOpenStringNoCts, kChristmasEve + 14h + 59min + 59s + 999ms,
       "# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=no time=us bytes=runs 2026-12-24T23:59:59Z"},
      // The fields are separated by blanks: the port's own blank is escaped.
      {{"kesta", "1.0", "/dev/my port"},
       "COM1:1200,E,7,2,RS,CS100,DS0,CD0",
       std::chrono::sys_days{std::chrono::year{2000} / 2 / 29},
       "# kesta 1.0 /dev/my\\x20port 1200 7E2 cts=yes time=us bytes=runs 2000-02-29T00:00:00Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trace_header(c.source, c.open_string, c.opened), c.header);
  }
}

TEST(TraceTest, StampsSendsWhenCalledAndAReplyReadBackToBackAsOneLine) {
  MemoryTrace out;
  VirtualWorld world;
  TraceWriter trace(out.file(), kSource, [] { return kChristmasEve; });
  world.clock.advance(std::chrono::seconds(7));  // the origin is the opening of the link
  world.link.add_observer(&trace);
  Runtime::Registration trace_serviced = world.runtime.add_service(trace);
  world.wire.reply_to_requests({"0BF\r"});
  world.open(true);
  world.link.send_line(ETX);
  world.link.send_number_line("?", 1);
  world.link.read_item();
  world.waits.pause_long();
  world.link.send_line("I 0");
  trace.flush();
  EXPECT_EQ(out.text(),
            "# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes time=us bytes=runs 2026-12-24T09:00:00Z\n"
            "0.000000 TX \\[030d]\n"
            "0.000000 TX ? 1 \\x0d\n"
            "0.008333 RX 0BF\\x0d\n"
            "2.071458 TX I 0\\x0d\n");
  trace_serviced.reset();
  EXPECT_FALSE(trace.failed());
}

// How often the program sleeps while it streams 2000 bytes down a line refilled 48 bytes at a
// time, with the trace on or off; and what the trace file held before its final flush.
struct Streamed {
  int sleeps = 0;
  std::size_t sent_before_flush = 0;  // of the bytes sent, as the trace file held them
};
Streamed stream_down_a_deep_line(bool traced) {
  VirtualWorld world;
  SimulatedLine deep(world.clock, world.wire, kFlowControlledFifoBytes);
  ControllerLink link(world.console, deep);
  MemoryTrace out;
  TraceWriter trace(out.file(), kSource, [] { return kChristmasEve; });
  Runtime::Registration trace_serviced;
  if (traced) {
    link.add_observer(&trace);
    trace_serviced = world.runtime.add_service(trace);
  }
  EXPECT_FALSE(world.run([&] {
    link.open_link(false);
    for (int i = 0; i < 20; ++i) link.send_text(std::string(100, 'x'));
    link.close_link();
  }));
  const std::string text = out.text();
  trace_serviced.reset();
  return {world.clock.sleeps(),
          static_cast<std::size_t>(std::count(text.begin(), text.end(), 'x'))};
}

TEST(TraceTest, WhileTheLineIsRefilledTheTraceCostsNoWakeUpOfItsOwn) {
  const Streamed off = stream_down_a_deep_line(false);
  const Streamed on = stream_down_a_deep_line(true);
  EXPECT_EQ(on.sleeps, off.sleeps);
  // And it was written as it went, not only at the end: all 20 sends of 100 bytes.
  EXPECT_EQ(on.sent_before_flush, 2000u);
}

// The writer driven directly, on times of the test's choosing.
class TraceWriterTest : public testing::Test {
 protected:
  static Instant at(Duration d) { return Instant(5s) + d; }  // the link opens at 5 s
  void SetUp() override { trace_.on_open(at(0ms), kOpenStringNoCts); }
  // The lines after the header that have reached the file.
  std::string body() const {
    const std::string t = out_.text();
    return t.substr(t.find('\n') + 1);
  }
  void receive(Duration d, std::string_view bytes) {
    for (char c : bytes) trace_.on_receive(at(d), static_cast<std::uint8_t>(c));
  }

  MemoryTrace out_;
  TraceWriter trace_{out_.file(), kSource, [] { return kChristmasEve; }};
};

TEST_F(TraceWriterTest, TheHeaderIsWrittenAtOnceWhenTheLinkOpensAndOnlyThen) {
  EXPECT_EQ(out_.text(),
            "# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=no time=us bytes=runs 2026-12-24T09:00:00Z\n");
  // A repeated run opens the link again: the same time line, no second header.
  trace_.on_open(at(3s), kOpenStringCts);
  trace_.on_send(at(3s), Form::kLine, "I 0\r");
  trace_.flush();
  EXPECT_EQ(body(), "3.000000 TX I 0\\x0d\n");
}

TEST_F(TraceWriterTest, ReceivedBytesShareALineWhileEachComesWithinTwoMillisecondsOfTheLast) {
  receive(10ms, "0");
  receive(11ms, "0");
  receive(13ms, "7\r");    // 2 ms after the last: still the same line
  receive(15'001us, "x");  // just over 2 ms
  receive(20ms, "y");
  trace_.on_send(at(20ms), Form::kByte, "\x03");  // a send ends the line
  receive(20ms, "z");
  trace_.flush();
  EXPECT_EQ(body(),
            "0.010000 RX 007\\x0d\n"
            "0.015001 RX x\n"
            "0.020000 RX y\n"
            "0.020000 TX \\x03\n"
            "0.020000 RX z\n");
}

// A round of the wait as the runtime makes it: every service, then, as it goes to sleep until
// `next` as things stand, the work that waits for the sleep.
void round(TraceWriter& trace, Instant now, Instant next) {
  trace.service(now);
  trace.before_sleep(now, next);
}

// The scroll test sends a byte at a time: a line each would be 16 bytes of trace a byte.
TEST_F(TraceWriterTest, BytesAndTextsThatNoWaitSeparatesShareALineStampedAtTheFirst) {
  trace_.on_send(at(10ms), Form::kByte, "\x04");
  trace_.on_send(at(10ms), Form::kText, "ab");
  trace_.on_send(at(11ms), Form::kByte, "c");          // 1 ms after the last: still the line
  trace_.on_send(at(12'001us), Form::kByte, "d");      // just over 1 ms: a line of its own
  trace_.on_send(at(12'001us), Form::kLine, "I 0\r");  // a command line stands alone
  trace_.on_send(at(12'001us), Form::kByte, "e");
  trace_.service(at(12'002us));  // a round that does not sleep
  trace_.on_send(at(12'002us), Form::kByte, "f");
  trace_.before_sleep(at(12'002us), at(20ms));  // the wait slept
  trace_.on_send(at(20ms), Form::kByte, "g");
  receive(21ms, "0");  // a reply came in between
  trace_.on_send(at(21ms), Form::kByte, "h");
  trace_.flush();  // written out: a send after starts anew
  trace_.on_send(at(21ms), Form::kByte, "i");
  trace_.on_send(at(21ms), Form::kText, std::string(TraceWriter::kTxLineBytes - 1, 'x'));
  trace_.on_send(at(21ms), Form::kByte, "j");  // one over the line's bound
  trace_.flush();
  EXPECT_EQ(body(),
            "0.010000 TX \\x04abc\n"
            "0.012001 TX d\n"
            "0.012001 TX I 0\\x0d\n"
            "0.012001 TX ef\n"
            "0.020000 TX g\n"
            "0.021000 RX 0\n"
            "0.021000 TX h\n"
            "0.021000 TX i" +
                std::string(TraceWriter::kTxLineBytes - 1, 'x') +
                "\n"
                "0.021000 TX j\n");
}

// The scroll test's bytes, one send each: those that are not printable make one run however
// the sends part them.
TEST_F(TraceWriterTest, UnprintableBytesSentOneAtATimeOnALineAreOneRun) {
  const std::string bytes = "}~\x7f\x80\x81 \x82";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    trace_.on_send(at(10ms + i * 100us), Form::kByte, bytes.substr(i, 1));
  }
  trace_.on_send(at(11ms), Form::kText, "\x83\x84");
  trace_.flush();
  EXPECT_EQ(body(), "0.010000 TX }~\\[7f8081] \\[828384]\n");
}

TEST_F(TraceWriterTest, AWriteWaitsForALaterRoundOnlyWhileThatOneComesWithinTheWritePeriod) {
  static_assert(TraceWriter::kWriteEvery == 150ms);
  trace_.on_send(at(30ms), Form::kLine, "a\r");
  EXPECT_EQ(body(), "");  // the header was written at 0 ms
  // The trace never wakes the wait to write.
  EXPECT_EQ(trace_.next_deadline(), kNever);
  round(trace_, at(30ms), at(150ms));  // the next round is soon enough
  EXPECT_EQ(body(), "");
  // The one after that would be too late: written, not while this round is serviced, so that
  // a refill goes first, but as the wait goes back to sleep.
  trace_.service(at(150ms));
  EXPECT_EQ(body(), "");
  trace_.before_sleep(at(150ms), at(200ms));
  EXPECT_EQ(body(), "0.030000 TX a\\x0d\n");

  // A send is never written while it is made, so that its bytes go to the line first.
  trace_.on_send(at(200ms), Form::kLine, "b\r");
  EXPECT_EQ(body(), "0.030000 TX a\\x0d\n");
  round(trace_, at(200ms), at(300ms));
  trace_.on_send(at(300ms), Form::kLine, "c\r");
  EXPECT_EQ(body(), "0.030000 TX a\\x0d\n");
  round(trace_, at(300ms), at(300ms) + Duration(1));
  EXPECT_EQ(body(), "0.030000 TX a\\x0d\n0.200000 TX b\\x0d\n0.300000 TX c\\x0d\n");
  // No round to come but for input: written before that sleep, however recent the last write.
  trace_.on_send(at(330ms), Form::kByte, "d");
  round(trace_, at(330ms), kNever);
  EXPECT_TRUE(body().ends_with("0.300000 TX c\\x0d\n0.330000 TX d\n")) << body();

  // An RX line is ended once no byte can join it any more: the trace's only deadline.
  receive(450ms, "0");
  EXPECT_EQ(trace_.next_deadline(), at(452ms) + Duration(1));
  round(trace_, at(452ms), at(452ms) + Duration(1));
  EXPECT_TRUE(body().ends_with("TX d\n")) << body();
  round(trace_, at(452ms) + Duration(1), kNever);
  EXPECT_TRUE(body().ends_with("TX d\n0.450000 RX 0\n")) << body();
  EXPECT_EQ(trace_.next_deadline(), kNever);
}

// A writer of its own, opened at `opened`, that notes each round whose turn wrote the file.
struct WatchedTrace {
  explicit WatchedTrace(Instant opened) {
    trace.on_open(opened, kOpenStringNoCts);
    writes.push_back(opened);
    length = out.text().size();
  }
  void round_at(Instant now, Instant next) {
    round(trace, now, next);
    if (out.text().size() != length) writes.push_back(now);
    length = out.text().size();
  }
  Duration longest_gap() const {
    Duration longest{0};
    for (std::size_t k = 1; k < writes.size(); ++k) {
      longest = std::max(longest, writes[k] - writes[k - 1]);
    }
    return longest;
  }

  MemoryTrace out;
  TraceWriter trace{out.file(), kSource, [] { return kChristmasEve; }};
  std::vector<Instant> writes;
  std::size_t length = 0;
};

// A line refilled every `period`, a send in every round, for two seconds: the trace reaches
// the file at least every 150 ms, yet only about seven times a second however often the rounds
// come (each write a system call of its own beside the line's).
TEST_F(TraceWriterTest, WhileSendingTheFileIsWrittenAboutSevenTimesASecondAndNeverLess) {
  for (const Duration period : {Duration(50ms), Duration(12'500us), Duration(33ms)}) {
    SCOPED_TRACE(period.count());
    WatchedTrace w(at(0ms));
    for (Instant t = at(period); t <= at(2s); t += period) {
      w.trace.on_send(t, Form::kByte, "x");
      w.round_at(t, t + period);
    }
    EXPECT_LE(w.longest_gap(), TraceWriter::kWriteEvery);
    EXPECT_LE(at(2s) - w.writes.back(), TraceWriter::kWriteEvery);
    EXPECT_LE(w.writes.size(), 17u);
  }
}

// The wait as the runtime makes it while a line is refilled every 50 ms and nothing else
// comes: it wakes for the next refill or, should the trace ask for it, for the trace alone.
// Whatever the refills' phase against the last write, none of its rounds is the trace's own,
// and the file is still written at least every 150 ms.
TEST_F(TraceWriterTest, WritesRideOnTheRefillsWhateverTheirPhaseAgainstTheLastWrite) {
  constexpr Duration kRefillEvery = 50ms;
  for (const Duration phase : {Duration(0), Duration(17ms), Duration(33ms), Duration(49ms)}) {
    SCOPED_TRACE(phase.count());
    WatchedTrace w(at(0ms));
    int own_rounds = 0;
    Instant refill = at(phase);
    for (Instant t = refill; t < at(3s);) {
      if (t == refill) {
        w.trace.on_send(t, Form::kByte, "x");
        refill += kRefillEvery;
      } else {
        ++own_rounds;
      }
      w.round_at(t, std::min(refill, w.trace.next_deadline()));
      t = std::min(refill, w.trace.next_deadline());
    }
    EXPECT_EQ(own_rounds, 0);
    EXPECT_LE(w.longest_gap(), TraceWriter::kWriteEvery);
    EXPECT_LE(w.writes.size(), 22u);  // about seven a second
  }
}

TEST_F(TraceWriterTest, AFarEndThatNeverPausesFillsLinesOfABoundedLength) {
  // Ten thousand bytes, each within a microsecond of the last: a reply never ends so, but a
  // peer that floods does, and the line it would make has no end.
  for (int i = 0; i < 10'000; ++i) trace_.on_receive(at(1ms + i * 1us), 'z');
  trace_.flush();
  const std::string text = body();
  std::size_t lines = 0, bytes = 0, longest = 0;
  for (std::size_t start = 0; start < text.size(); ++lines) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    ASSERT_EQ(line.substr(8, 4), " RX ") << line.substr(0, 20);
    bytes += line.size() - 12;
    longest = std::max(longest, line.size() - 12);
    start = end + 1;
  }
  EXPECT_EQ(bytes, 10'000u);
  EXPECT_EQ(longest, TraceWriter::kRxLineBytes);
  EXPECT_EQ(lines, (10'000 + TraceWriter::kRxLineBytes - 1) / TraceWriter::kRxLineBytes);
}

TEST_F(TraceWriterTest, StampsAreSecondsWithSixDigitsOfMicrosecondsHoweverLongTheRun) {
  for (const Duration d :
       {Duration(9us), Duration(90ms + 1us), Duration(1041667ns), Duration(59s + 999999us + 999ns),
        Duration(3600s), Duration(12345s + 678901us)}) {
    trace_.on_send(at(d), TrafficObserver::Form::kByte, "\xff");
  }
  trace_.flush();
  EXPECT_EQ(body(),
            "0.000009 TX \\xff\n"
            "0.090001 TX \\xff\n"
            "0.001041 TX \\xff\n"
            "59.999999 TX \\xff\n"
            "3600.000000 TX \\xff\n"
            "12345.678901 TX \\xff\n");
}

TEST_F(TraceWriterTest, FlushWritesEverythingAtOnceAndTheDestructorFlushesToo) {
  trace_.on_send(at(1ms), Form::kLine, "a\r");
  receive(2ms, "0");
  trace_.flush();
  EXPECT_EQ(body(), "0.001000 TX a\\x0d\n0.002000 RX 0\n");
  MemoryTrace other;
  {
    TraceWriter trace(other.file(), kSource, [] { return kChristmasEve; });
    trace.on_open(at(0ms), kOpenStringNoCts);
    trace.on_send(at(1ms), Form::kLine, "b\r");
  }
  EXPECT_NE(other.text().find("0.001000 TX b\\x0d\n"), std::string::npos) << other.text();
}

TEST_F(TraceWriterTest, TheClosingLineGoesOutAtOnceAfterEverythingAndNothingFollowsIt) {
  trace_.on_send(at(1ms), Form::kLine, "a\r");
  receive(2ms, "0");
  trace_.close(at(2500ms), 130);
  EXPECT_EQ(body(), "0.001000 TX a\\x0d\n0.002000 RX 0\n2.500000 END 130\n");
  trace_.on_send(at(3s), Form::kLine, "b\r");
  receive(3s, "1");
  trace_.close(at(4s), 0);
  trace_.flush();
  EXPECT_EQ(body(), "0.001000 TX a\\x0d\n0.002000 RX 0\n2.500000 END 130\n");
}

TEST(TraceClosingTest, ALinkNeverOpenedLeavesTheFileEmptyEvenWhenClosed) {
  MemoryTrace out;
  TraceWriter trace(out.file(), kSource, [] { return kChristmasEve; });
  trace.close(Instant(1s), 1);
  trace.flush();
  EXPECT_EQ(out.text(), "");
}

// A file whose every write fails as a pipe without a reader does.
std::FILE* broken_pipe() {
  cookie_io_functions_t io{};
  io.write = [](void*, const char*, std::size_t) -> ssize_t {
    errno = EPIPE;
    return -1;
  };
  return fopencookie(nullptr, "w", io);
}

TEST(TraceFailureTest, AFailedWriteIsRememberedWithItsReasonAndNothingMoreIsWritten) {
  std::FILE* file = broken_pipe();
  ASSERT_NE(file, nullptr);
  {
    TraceWriter trace(file, kSource, [] { return kChristmasEve; });
    EXPECT_FALSE(trace.failed());
    trace.on_open(Instant(0), kOpenStringCts);
    ASSERT_TRUE(trace.failed());
    EXPECT_EQ(*trace.failed(), std::strerror(EPIPE));
    trace.on_send(Instant(1s), Form::kLine, "a\r");
    trace.flush();
    EXPECT_EQ(trace.next_deadline(), kNever);
    EXPECT_EQ(*trace.failed(), std::strerror(EPIPE));
  }
  std::fclose(file);
}

}  // namespace
}  // namespace kesta
