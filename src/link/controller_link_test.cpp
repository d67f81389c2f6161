#include "link/controller_link.h"

#include <gtest/gtest.h>

#include "link/commands.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// GoogleTest builds a new fixture for each test, so each begins with a closed link and the clock
// at zero.
class ControllerLinkTest : public testing::Test {
 protected:
  // Runs `body` with the link open, then closes it so that every byte has left.
  std::optional<ProgramEnd> with_link(bool cts_used, const std::function<void()>& body) {
    // An empty result means that opening, `body` and the close all returned; a value means that
    // one of them ended the program.
    return world.run([&] {
      world.open(cts_used);
      body();
      // The close is what lets time pass for bytes still queued; without it a short send would
      // leave nothing on the wire to compare.
      world.link.close_link();
    });
  }
  VirtualWorld world;
  // Declared after `world` because members are initialised in declaration order and this reference
  // binds to a part of it.
  ControllerLink& link = world.link;
};

// One way of sending and the exact bytes it must produce. `name` becomes part of the test's name,
// so it must be unique in the suite and hold no blanks or punctuation.
struct SendCase {
  const char* name;
  std::function<void(ControllerLink&)> send;
  std::string wire;
};

class SendFormTest : public ControllerLinkTest, public testing::WithParamInterface<SendCase> {};

TEST_P(SendFormTest, PutsExactlyTheseBytesOnTheWire) {
  // Stops here if the program ended early, so the wire is compared only after a complete run.
  ASSERT_FALSE(with_link(true, [&] { GetParam().send(link); }));
  EXPECT_EQ(world.wire.text(), GetParam().wire);
}

// The line forms end in a carriage return, while the text and byte forms add nothing. A number is
// sent with a blank on either side, so "?" and 19 become "? 19 " before the carriage return.
INSTANTIATE_TEST_SUITE_P(
    Forms, SendFormTest,
    testing::Values(SendCase{"EmptyLine", [](ControllerLink& l) { l.send_line(""); }, "\r"},
                    SendCase{"EtxLine", [](ControllerLink& l) { l.send_line(ETX); }, "\x03\r"},
                    SendCase{"EtxByte", [](ControllerLink& l) { l.send_byte(ETX); }, "\x03"},
                    SendCase{"Text", [](ControllerLink& l) { l.send_text("ABC"); }, "ABC"},
                    SendCase{"RequestZero", [](ControllerLink& l) { l.send_number_line("?", 0); },
                             "? 0 \r"},
                    SendCase{"RequestNineteen",
                             [](ControllerLink& l) { l.send_number_line("?", 19); }, "? 19 \r"},
                    SendCase{"Field",
                             [](ControllerLink& l) {
                               // The text has 31 characters, so a width of 34 adds three blanks
                               // before the carriage return.
                               l.send_field_line("This is a new Label for Display", 34);
                             },
                             "This is a new Label for Display   \r"},
                    SendCase{"TabAndLineFeedAsTheyAre",
                             [](ControllerLink& l) { l.send_text("a\tb\nc"); }, "a\tb\nc"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Six rows go out as texts and the seventh as a line: 7 * 39 = 273 characters and a single
// carriage return. Any terminator added by send_text would break the run.
TEST_F(ControllerLinkTest, LongRunOfTextsArrivesUnbrokenWithOneTerminator) {
  const std::string row(39, '@');
  ASSERT_FALSE(with_link(false, [&] {
    for (int i = 0; i < 6; ++i) link.send_text(row);
    link.send_line(row);
  }));
  EXPECT_EQ(world.wire.text(), std::string(273, '@') + "\r");
}

TEST_F(ControllerLinkTest, OpenAppliesTheSettingsOfTheCtsAnswer) {
  world.open(false);
  EXPECT_EQ(link.open_string(), "COM1:9600,N,8,1,RS,CS0,DS0,CD0");
  EXPECT_EQ(link.cts_timeout_ms(), 0);
  EXPECT_TRUE(world.line.dtr());
  // RTS stays low although DTR rises, in keeping with the RS field of the open string.
  EXPECT_FALSE(world.line.rts());
  // The first world's link is already open, so the other CTS answer gets a world of its own.
  VirtualWorld other;
  other.open(true);
  EXPECT_EQ(other.link.open_string(), "COM1:9600,N,8,1,RS,CS5000,DS0,CD0");
  EXPECT_EQ(other.link.cts_timeout_ms(), 5000);
}

TEST_F(ControllerLinkTest, BytesLeaveBackToBackAtNineHundredSixtyAByteAndSendReturnsAtOnce) {
  world.open(false);
  link.send_line("I 0");
  // Four bytes fit in the queue, so the send returns without letting any time pass.
  EXPECT_EQ(world.clock.now(), Instant{0});
  world.link.close_link();
  ASSERT_EQ(world.wire.bytes().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // A byte is stamped when it has fully arrived: the first, started at zero, at one byte time,
    // and the carriage return at four.
    EXPECT_EQ(world.wire.bytes()[i].at, static_cast<long>(i + 1) * kByteTime);
  }
}

// Ninety ticks of 55 ms make 4950 ms, still short of 5000, so the wait ends with the 91st, at 5005
// ms.
TEST_F(ControllerLinkTest, CtsLowForFiveSecondsEndsWithDeviceTimeout) {
  world.wire.set_cts_at(Instant{0}, false);
  std::optional<Instant> shown;
  world.terminal.press_when(
      [&] {
        // The key condition serves as a probe: it notes when the message first appears and returns
        // false, so it never asks for the key. `!shown` keeps the first sighting.
        if (!shown && !world.trimmed_row(2).empty()) shown = world.clock.now();
        return false;
      },
      Key::character('x'));
  auto end = with_link(true, [&] { link.send_line("I 0"); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitFatal);
  // 5000 ms counted in whole ticks of 55 ms.
  EXPECT_EQ(shown, 91 * ControllerLink::kTick);
  EXPECT_EQ(world.trimmed_row(2).substr(0, 25), "Device timeout in module ");
  // The wait for CTS comes before the byte is queued, so a send that timed out leaves nothing
  // behind for the ending to drain.
  EXPECT_EQ(world.wire.text(), "");
}

TEST_F(ControllerLinkTest, CtsRisingAfterThreeSecondsLetsTheByteGoAndTheNextHasAFreshTimeout) {
  world.wire.set_cts_at(Instant{0}, false);
  world.wire.set_cts_at(seconds(3), true);
  // CTS falls again as the first byte arrives and stays low for 4.9 s: still within the
  // next byte's own 5000 ms.
  world.wire.set_cts_at(seconds(3) + kByteTime, false);
  // CTS is low for 3 s and then for 4.9 s, about 7.9 s together, so one time-out of 5000 ms shared
  // by both bytes would end the program here.
  world.wire.set_cts_at(seconds(3) + kByteTime + milliseconds(4900), true);
  ASSERT_FALSE(with_link(true, [&] { link.send_text("AB"); }));
  ASSERT_EQ(world.wire.text(), "AB");
  EXPECT_EQ(world.wire.bytes()[0].at, seconds(3) + kByteTime);
  EXPECT_EQ(world.wire.bytes()[1].at, seconds(3) + kByteTime + milliseconds(4900) + kByteTime);
}

TEST_F(ControllerLinkTest, TheLongestCtsWaitIsKeptWhetherASendOrTheCloseWaited) {
  // The first byte waits 1.5 s; the second, queued, keeps the close waiting 3 s.
  world.wire.set_cts_at(Instant{0}, false);
  world.wire.set_cts_at(milliseconds(1500), true);
  // The fall comes while "A" is still on its way: that byte completes, but "B" is held.
  world.wire.set_cts_at(milliseconds(1500) + kByteTime / 2, false);
  world.wire.set_cts_at(milliseconds(4500) + kByteTime / 2, true);
  // Nothing has waited yet, so the figure starts from zero.
  EXPECT_EQ(link.longest_cts_wait(), Duration{0});
  ASSERT_FALSE(with_link(true, [&] {
    link.send_byte('A');
    // A real port says nothing when CTS rises: the link sees it within its look of 2 ms.
    EXPECT_GE(link.longest_cts_wait(), milliseconds(1500));
    EXPECT_LE(link.longest_cts_wait(), milliseconds(1502));
    link.send_byte('B');
  }));
  EXPECT_EQ(world.wire.text(), "AB");
  EXPECT_GE(link.longest_cts_wait(), milliseconds(2990));
  // The longer wait replaces the shorter. Were the two added, the figure would be about 4.5 s and
  // miss this bound.
  EXPECT_LE(link.longest_cts_wait(), milliseconds(3002));
}

TEST_F(ControllerLinkTest, CtsFallMidLineStopsAfterTheByteInProgressUntilItRises) {
  // One and a half byte times: "A" has arrived and "B" is halfway, so "B" still completes at two
  // byte times and "C" has to wait for the rise.
  world.wire.set_cts_at(kByteTime + kByteTime / 2, false);
  world.wire.set_cts_at(seconds(1), true);
  world.open(true);
  link.send_line("ABCD");
  // Nothing goes to the line until the program waits: then the line takes what it can at once.
  EXPECT_EQ(link.transmit_queued(), 5u);
  world.link.close_link();
  ASSERT_EQ(world.wire.text(), "ABCD\r");
  EXPECT_EQ(world.wire.bytes()[1].at, 2 * kByteTime);  // "B" was in progress at the fall
  EXPECT_EQ(world.wire.bytes()[2].at, seconds(1) + kByteTime);
}

// Each line is 13 characters and a carriage return, so 100 of them make 1400 bytes. That is more
// than the queue of 512 holds, so the sends also wait for space, and still without failing while
// CTS is low.
TEST_F(ControllerLinkTest, WithoutCtsNothingCanFailWhateverTheModemLines) {
  world.wire.set_cts_at(Instant{0}, false);
  ASSERT_FALSE(with_link(false, [&] {
    for (int i = 0; i < 100; ++i) link.send_line("B 10,60,230,5");
  }));
  EXPECT_EQ(world.wire.text().size(), 1400u);
}

TEST_F(ControllerLinkTest, FullQueueMakesTheSendWaitForSpace) {
  world.open(false);
  link.send_text(std::string(600, 'x'));
  // One byte straight to the line, 512 queued, and the sender waited for the other 87.
  EXPECT_EQ(link.transmit_queued(), 512u);
  // Each byte that leaves the line frees one place in the queue, so the last 87 of the 600 bytes
  // (1 + 512 + 87) need 87 byte times.
  EXPECT_EQ(world.clock.now(), 87 * kByteTime);
}

TEST_F(ControllerLinkTest, CloseDrainsEverythingBeforeDtrDrops) {
  // 300 bytes fit in the queue of 512, so no send waits for space and the draining is left to the
  // close.
  ASSERT_FALSE(with_link(true, [&] { link.send_text(std::string(300, 'y')); }));
  EXPECT_EQ(world.wire.text().size(), 300u);
  const LineChange& last = world.line.line_changes().back();
  EXPECT_FALSE(last.dtr);
  EXPECT_FALSE(last.rts);
  // The last change of the modem lines is the close itself; it may not come before the final byte
  // has fully arrived, or that byte would be cut off.
  EXPECT_GE(last.at, world.wire.bytes().back().at);
  for (const LineChange& c : world.line.line_changes()) EXPECT_FALSE(c.rts);
  EXPECT_FALSE(world.line.is_open());
}

TEST_F(ControllerLinkTest, CloseGivesUpSilentlyAfterTheTimeoutWithCtsLow) {
  // CTS is still high when the six bytes are queued at time zero, so no send times out. It falls
  // during "a", and the other five are left to the close, which drops them after its time-out
  // instead of ending the program.
  world.wire.set_cts_at(kByteTime / 2, false);
  auto end = with_link(true, [&] { link.send_text("abcdef"); });
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(world.wire.text(), "a");
  EXPECT_GE(world.clock.now(), seconds(5));
  EXPECT_FALSE(world.line.dtr());
  EXPECT_EQ(world.trimmed_row(2), "");
}

TEST_F(ControllerLinkTest, CloseDoesNotWaitForCtsOnceNothingIsQueued) {
  // "A" goes to the line at once, "B" and "C" from the queue; CTS falls while "C" is on its
  // way, with the queue already empty.
  world.wire.set_cts_at(kByteTime * 5 / 2, false);
  ASSERT_FALSE(with_link(true, [&] { link.send_text("ABC"); }));
  EXPECT_EQ(world.wire.text(), "ABC");
  // Three bytes take a few milliseconds and a wait for CTS would take five seconds, so this bound
  // tells the two apart.
  EXPECT_LT(world.clock.now(), milliseconds(100));
}

// Passes everything to a line and keeps the size of each write the link makes.
class CountingDevice final : public SerialDevice {
 public:
  explicit CountingDevice(SimulatedLine& line) : line_(line) {}
  std::optional<std::string> open(const OpenWait& wait) override { return line_.open(wait); }
  void close() override { line_.close(); }
  bool cts() override { return line_.cts(); }
  std::size_t room() override { return line_.room(); }
  void write(std::span<const std::uint8_t> bytes) override {
    writes.push_back(bytes.size());
    line_.write(bytes);
    // A real write takes time, in which the line's oldest byte may leave.
    if (clock != nullptr) clock->advance(each_write_takes);
  }
  bool output_drained() override { return line_.output_drained(); }
  std::optional<ReceivedByte> read() override { return line_.read(); }
  bool lost() override { return line_.lost(); }
  Instant next_event() override { return line_.next_event(); }
  bool tells_cts_changes() const override { return true; }

  // One entry per call of write: the count shows how often the link wrote, and the sum how many
  // bytes it handed over.
  std::vector<std::size_t> writes;
  // While this is null a write takes no time, and `each_write_takes` has no effect.
  VirtualClock* clock = nullptr;
  Duration each_write_takes{};

 private:
  SimulatedLine& line_;
};

TEST(ControllerLinkWriteTest, BytesSentOneByOneGoToTheLineInOneWritePerRefill) {
  VirtualWorld world;
  // Line, device and link are declared in this order because each refers to the one before;
  // destruction runs in reverse, so the link goes first.
  SimulatedLine deep(world.clock, world.wire, kFlowControlledFifoBytes);
  CountingDevice device(deep);
  ControllerLink link(world.console, device);
  ASSERT_FALSE(world.run([&] {
    link.open_link(false);
    // 96 bytes fit in the queue, so no send has to wait and the bytes can gather there into large
    // writes.
    for (int i = 0; i < 96; ++i) link.send_byte(static_cast<std::uint8_t>('a' + i % 26));
    link.close_link();
  }));
  // The lead at once, then the rest when a refill has room: never a write per byte.
  EXPECT_EQ(device.writes, (std::vector<std::size_t>{64, 32}));
  // And no byte later for it: back to back from the first send.
  ASSERT_EQ(world.wire.bytes().size(), 96u);
  for (std::size_t k = 0; k < 96; ++k) {
    EXPECT_EQ(world.wire.bytes()[k].at, static_cast<Duration::rep>(k + 1) * kByteTime) << k;
  }
}

TEST(ControllerLinkWriteTest, ARefillIsOneWriteEvenWhenAByteLeavesWhileItIsWritten) {
  VirtualWorld world;
  SimulatedLine deep(world.clock, world.wire, kFlowControlledFifoBytes);
  CountingDevice device(deep);
  device.clock = &world.clock;
  // Each write lasts one byte time, long enough for the line's oldest byte to leave before the
  // write returns.
  device.each_write_takes = kByteTime;
  ControllerLink link(world.console, device);
  ASSERT_FALSE(world.run([&] {
    link.open_link(false);
    for (int i = 0; i < 160; ++i) link.send_byte(static_cast<std::uint8_t>('a' + i % 26));
    link.close_link();
  }));
  ASSERT_EQ(world.wire.bytes().size(), 160u);
  // Asked again after the write, the line would have room for the byte that left meanwhile.
  for (std::size_t k = 0; k < device.writes.size(); ++k) {
    EXPECT_GT(device.writes[k], 1u) << "write " << k << " of " << device.writes.size();
  }
  // A first write of 64 and refills of 32 reach 160 in four writes (64 + 3 * 32), so a fifth would
  // mean smaller refills.
  EXPECT_LE(device.writes.size(), 4u);
}

// A real port does not tell when CTS changes: the link has to look. This device takes its
// bytes through the simulated line but plays CTS by the clock, without a word.
class SilentCtsDevice final : public SerialDevice {
 public:
  SilentCtsDevice(VirtualWorld& world, std::vector<std::pair<Instant, bool>> changes)
      : line_(world.line), clock_(world.clock), changes_(std::move(changes)) {}
  std::optional<std::string> open(const OpenWait& wait) override { return line_.open(wait); }
  void close() override { line_.close(); }
  // CTS is high until a change says otherwise, and the last change already due wins, so `changes_`
  // must be in order of time. With low at 0 and high at 300 ms, the answer is low at 299 ms and
  // high from 300 ms on.
  bool cts() override {
    bool high = true;
    for (const auto& [at, to] : changes_) {
      if (at <= clock_.now()) high = to;
    }
    return high;
  }
  std::size_t room() override { return line_.room(); }
  void write(std::span<const std::uint8_t> bytes) override { line_.write(bytes); }
  bool output_drained() override { return line_.output_drained(); }
  std::optional<ReceivedByte> read() override { return line_.read(); }
  bool lost() override { return line_.lost(); }
  int input_fd() const override { return line_.input_fd(); }
  // Reports the line's own events, which know nothing of `changes_`, so a rise of CTS wakes
  // nobody.
  Instant next_event() override { return line_.next_event(); }

 private:
  SerialDevice& line_;
  Clock& clock_;
  std::vector<std::pair<Instant, bool>> changes_;
};

TEST_F(ControllerLinkTest, ACtsRiseThePortDoesNotAnnounceLetsTheWaitingByteGoWithinMilliseconds) {
  // The wire's own CTS is left alone, so the simulated line would take the byte at once; what
  // holds it until 300 ms is the link's own look at this device.
  SilentCtsDevice device(world, {{Instant{0}, false}, {milliseconds(300), true}});
  ControllerLink silent(world.console, device);
  ASSERT_FALSE(world.run([&] {
    silent.open_link(true);
    silent.send_byte('A');
    silent.close_link();
  }));
  ASSERT_EQ(world.wire.text(), "A");
  EXPECT_GE(world.wire.bytes()[0].at, milliseconds(300) + kByteTime);
  EXPECT_LE(world.wire.bytes()[0].at, milliseconds(305) + kByteTime);
}

TEST_F(ControllerLinkTest, AHeldQueueRestartsSoonAfterAnUnannouncedRiseEvenInALongWait) {
  // CTS is high for the first 10 ms, so some of the 50 bytes leave before the fall and the rest
  // are held in the queue.
  SilentCtsDevice device(world, {{milliseconds(10), false}, {milliseconds(100), true}});
  ControllerLink silent(world.console, device);
  ASSERT_FALSE(world.run([&] {
    silent.open_link(true);
    silent.send_text(std::string(50, 'x'));
    // A section's pause: nothing else wakes the program for three seconds.
    world.waits.pause_long();
    silent.close_link();
  }));
  ASSERT_EQ(world.wire.text().size(), 50u);
  // Allows for all 50 bytes after the rise, plus 5 ms to notice it. A queue that restarted only
  // when the pause ended would finish about three seconds in.
  EXPECT_LT(world.wire.bytes().back().at, milliseconds(100) + 50 * kByteTime + milliseconds(5));
}

TEST_F(ControllerLinkTest, UnavailablePortEndsWithDeviceUnavailableAndAReason) {
  world.line.make_unavailable("no such device: /dev/ttyS0");
  auto end = world.run([&] { world.open(true); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitFatal);
  // The port's own reason is carried in the note, while the screen row begins with the general
  // message.
  EXPECT_EQ(end->note, "no such device: /dev/ttyS0");
  EXPECT_EQ(world.trimmed_row(2).substr(0, 22), "Device unavailable in ");
}

// `reply` is the raw bytes from the controller and `items` what successive reads must return. List
// no more items than the reply completes, because read_item has no time limit.
struct ItemCase {
  const char* name;
  std::string reply;
  std::vector<std::string> items;
};

class ReadItemTest : public ControllerLinkTest, public testing::WithParamInterface<ItemCase> {};

TEST_P(ReadItemTest, ReadsItemsByTheReplyRules) {
  world.wire.transmit_at(Instant{0}, GetParam().reply);
  world.open(true);
  std::vector<std::string> got;
  for (std::size_t i = 0; i < GetParam().items.size(); ++i) got.push_back(link.read_item());
  EXPECT_EQ(got, GetParam().items);
}

// A read stops at the carriage return, so the line feed of a pair is left for the next read to
// skip. The NUL case passes its length, 4, because a string made from the bare literal would end
// at the NUL. The substitute case splits its literal because "A" is a hex digit and would
// otherwise join the \x1a escape.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadItemTest,
    testing::Values(
        ItemCase{"CarriageReturnEnds", "3F\r", {"3F"}},
        ItemCase{"CommaLeavesTheRest", "3F,00\r", {"3F", "00"}},
        ItemCase{"LineFeedAfterCarriageReturnSkippedByNextRead", "3F\r\n0BF\r", {"3F", "0BF"}},
        ItemCase{"BlanksOnlyIsEmpty", "    \r", {""}},
        ItemCase{"LeadingBlanksTabsAndTrailingBlanksTrimmed", "  \t 0BF  \r", {"0BF"}},
        ItemCase{"TrailingTabKept", "ab\t\r", {"ab\t"}},
        ItemCase{"QuotedTakesCommasAndLineEnds", "\"a,b\r\nc\"  ,x\r", {"a,b\r\nc", "x"}},
        ItemCase{"ByteAfterClosingQuoteStartsNextItem", "\"ab\"cd\r", {"ab", "cd"}},
        ItemCase{"LineFeedOnlyRunsOn", "3F\n00\r", {"3F00"}},
        ItemCase{"CarriageReturnDirectlyAfterLineFeedIsSkipped", "3F\n\r00\r", {"3F00"}},
        ItemCase{"NulBytesDropped", std::string("3\0F\r", 4), {"3F"}},
        ItemCase{"SubstituteByteIsData",
                 "\x1a"
                 "A\r",
                 {"\x1a"
                  "A"}},
        ItemCase{"LongerThan255", std::string(300, 'k') + "\r", {std::string(300, 'k')}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ControllerLinkTest, ReadWaitsForTheReplyAsLongAsItTakes) {
  world.wire.transmit_at(seconds(30), "07\r");
  world.open(true);
  EXPECT_EQ(link.read_item(), "07");
  // The read returns as the carriage return arrives, the third byte after the 30 s of silence.
  EXPECT_EQ(world.clock.now(), seconds(30) + 3 * kByteTime);
}

TEST_F(ControllerLinkTest, ErroredByteEndsWithDeviceIoErrorBeforeAnyByteIsTaken) {
  // No carriage return follows, so a read that overlooked the error would take "A" and go on
  // waiting.
  world.wire.transmit_at(Instant{0}, "A", /*line_error=*/true);
  auto end = world.run([&] {
    world.open(true);
    link.read_item();
  });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(world.trimmed_row(2).substr(0, 19), "Device I/O error in");
}

TEST_F(ControllerLinkTest, OverflowDropsBytesAndEndsWithCommunicationBufferOverflow) {
  world.open(true);
  world.wire.transmit_at(Instant{0}, std::string(600, 'z'));
  // Lets a second pass with nobody reading. The 600 bytes arrive in under 0.7 s; the queue takes
  // 512 and the other 88 are dropped.
  world.runtime.wait_until(seconds(1), [] { return false; });
  EXPECT_TRUE(link.receive_overflow());
  // The overflow ends the program at the next read, even though 512 good bytes are waiting in the
  // queue.
  auto end = world.run([&] { link.read_item(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(world.trimmed_row(2).substr(0, 32), "Communication-buffer overflow in");
}

TEST_F(ControllerLinkTest, AnErroredByteWithNoRoomStillEndsWithDeviceIoError) {
  world.open(true);
  // Exactly fills the queue in little more than half a second, so the errored byte at 1 s is the
  // 513th and finds no room.
  world.wire.transmit_at(Instant{0}, std::string(512, 'z'));
  world.wire.transmit_at(seconds(1), "E", /*line_error=*/true);
  world.runtime.wait_until(seconds(2), [] { return false; });
  EXPECT_TRUE(link.line_error());
  EXPECT_TRUE(link.receive_overflow());
  auto end = world.run([&] { link.read_item(); });
  ASSERT_TRUE(end.has_value());
  // Both flags are set, and the line error is the one reported.
  EXPECT_EQ(world.trimmed_row(2).substr(0, 19), "Device I/O error in");
}

TEST_F(ControllerLinkTest, DeviceThatGoesAwayEndsWithDeviceIoError) {
  world.open(true);
  // No byte will ever come, so the read has to notice the loss itself instead of waiting on.
  world.line.make_lost();
  auto end = world.run([&] { link.read_item(); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(world.trimmed_row(2).substr(0, 19), "Device I/O error in");
}

// Ctrl+C in a pause that does not break ends the program at the send after it, and a device
// that went away in the pause ends the pause: neither send is heard of by the trace and the
// counts.
TEST_F(ControllerLinkTest, ASendEndedBeforeItsFirstByteIsNotRecorded) {
  for (const bool by_break : {true, false}) {
    VirtualWorld w;
    if (by_break) w.terminal.press_at(milliseconds(500), {KeyCode::kBreak, 0});
    const auto end = w.run([&] {
      w.open(false);
      w.link.send_line("I 0");
      if (!by_break) w.line.make_lost();
      w.waits.pause_long();
      w.link.send_line("V 1");
    });
    ASSERT_TRUE(end.has_value()) << by_break;
    EXPECT_EQ(end->status, by_break ? kExitBreak : kExitFatal);
    const std::vector<std::string> sent = by_break
                                              ? std::vector<std::string>{"line:I 0", "wait:206"}
                                              : std::vector<std::string>{"line:I 0"};
    EXPECT_EQ(w.log.script(), sent) << by_break;
  }
}

TEST_F(ControllerLinkTest, FatalErrorWithBytesQueuedShowsTheMessageThenDrains) {
  world.open(false);
  link.send_text(std::string(100, 'q'));
  // close_link is not called here: the ending closes the link itself, and it must still drain the
  // 100 queued bytes before DTR drops.
  auto end = world.run([&] { world.console.fatal_error("Device timeout"); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(world.wire.text().size(), 100u);
  EXPECT_FALSE(world.line.dtr());
}

}  // namespace
}  // namespace kesta
