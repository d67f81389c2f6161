#include "sim/trace/trace_decode.h"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/sim/whole_trace.h"

namespace pl790 {
namespace {

Trace parsed(const std::string& body, bool cts_used = true) {
  const std::string header = std::string("# kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=") +
                             (cts_used ? "yes" : "no") + " 2026-12-24T09:00:00Z\n";
  auto p = parse_trace(header + body);
  if (const auto* e = std::get_if<TraceError>(&p)) {
    ADD_FAILURE() << "line " << e->line << ": " << e->message;
    return {};
  }
  return std::get<Trace>(p);
}

std::vector<std::string> listing(const Trace& t, bool cts_used) {
  std::vector<std::string> lines;
  std::istringstream in(format_decoded(t, cts_used, decode_trace(t, cts_used)));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TraceDecodeTest, EachLineTextAndControlByteInWordsWithTheModeAndTheRefusedMarked) {
  const Trace t = parsed(
      "0.000 TX \\x03\\x0d\n"
      "0.000 TX I 0\\x0d\n"
      "2.060 TX \\x03\\x0d\n"
      "2.060 TX B 10,60,230,5\\x0d\n"
      "2.061 TX /B 300,1,1,1\\x0d\n"
      "2.070 TX ? 3 \\x0d\n"
      "2.080 RX 000\\x0d\n"
      "2.090 TX ? 18\\x0d\n"
      "2.100 RX 07A\\x0d\n"
      "2.200 TX X1\\x0d\n"
      "2.200 TX G 0,5,2\\x0d\n"
      "2.200 TX G 2,0FFH,1\\x0d\n"
      "2.200 TX C 1,\\x04\\x0d\n"
      "2.300 TX This is a Label for the Display  \\x0d\n"
      "2.400 TX \\x03\\x0d\n"
      "2.400 TX L\\x0d\n"
      "2.400 TX \\x04\\x01AB\n"
      "2.500 TX \\x03\n"
      "2.500 TX ? 0 \\x0d\n"
      "2.600 TX M 15,1\n");
  const std::vector<std::string> l = listing(t, true);
  const std::vector<std::string> expected = {
      "trace: # kesta 0.3.0 /dev/ttyUSB0 9600 8N1 cts=yes 2026-12-24T09:00:00Z",
      "replayed with CTS used (as the header says); '!' marks what the model refuses",
      "       time  mode  bytes                         in the model",
      "      0.000  text  \\x03\\x0d                      ETX: command mode",
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one listing line, split to fit
      "      0.000  cmd   I 0\\x0d                       reset: all cleared, modes and "
      "registers as at power-on",
      // The wire is idle from the end of "I 0" (six bytes) until 2.060; later, bytes sent
      // together queue behind each other, so an idle stretch starts later than its line.
      "                   idle 2.053 s from 0.006",
      "      2.060  text  \\x03\\x0d                      ETX: command mode",
      "      2.060  cmd   B 10,60,230,5\\x0d             box outline from (10,60) to (230,5)",
      "!     2.061  cmd   /B 300,1,1,1\\x0d              refused: filled box from (300,1) to "
      "(1,1)",
      "      2.070  cmd   ? 3 \\x0d                      read register 3, reply 000",
      "      2.090  cmd   ? 18\\x0d                      read register 18, reply 07A (the model "
      "replies 079)",
      "                   idle 0.099 s from 2.100",
      "!     2.200  cmd   X1\\x0d                        refused: not a command line",
      "      2.200  cmd   G 0,5,2\\x0d                   graphics origin at row 5, column 2",
      "      2.200  cmd   G 2,0FFH,1\\x0d                graphics row 5 from column 2: 2 bytes",
      "!     2.200  cmd   C 1,                          refused: line cut off by EOT",
      "      2.200  cmd   \\x04                          EOT: text mode",
      "      2.200  text  \\x0d                          new line",
      "                   idle 0.070 s from 2.229",
      "      2.300  text  This is a Label for the Display  \\x0d  text: This is a Label for "
      "the ..., new line",
      "                   idle 0.064 s from 2.335",
      "      2.400  text  \\x03\\x0d                      ETX: command mode",
      "      2.400  cmd   L\\x0d                         large text on",
      "      2.400  cmd   \\x04                          EOT: text mode",
      "!     2.400  text  \\x01AB                        refused: large text: \\x01AB",
      "                   idle 0.091 s from 2.408",
      "      2.500  text  \\x03                          ETX: command mode",
      "      2.500  cmd   ? 0 \\x0d                      read register 0, no reply in the trace "
      "(the model replies 017)",
      "                   idle 0.093 s from 2.506",
      "      2.600  cmd   M 15,1                        unfinished line",
      "received 127, lost 0, malformed 4, commands 8",
  };
  EXPECT_EQ(l, expected);
}

TEST(TraceDecodeTest, WithoutCtsTheBytesThatFoundTheBufferFullAreCounted) {
  std::string body = "0.000 TX \\x03\\x0d\n";
  for (int i = 0; i < 300; ++i) body += "0.000 TX I 1\\x0d\n";
  const Trace t = parsed(body, false);
  const Decoded d = decode_trace(t, false);
  int lost = 0;
  for (const DecodedEntry& e : d.entries) {
    lost += e.lost;
    if (e.lost > 0) {
      EXPECT_TRUE(e.words.ends_with(" (" + std::to_string(e.lost) + " lost)")) << e.words;
    }
  }
  EXPECT_GT(lost, 0);
  EXPECT_EQ(static_cast<std::uint64_t>(lost), d.stats.lost);
  // With CTS the same bytes are held back instead: every line is carried out, and the listing
  // shows where CTS kept the wire idle.
  const Decoded held = decode_trace(t, true);
  EXPECT_EQ(held.stats.lost, 0u);
  EXPECT_EQ(held.stats.commands, 300u);
  bool cts_idle = false;
  for (const DecodedEntry& e : held.entries)
    cts_idle = cts_idle || (e.kind == DecodedEntry::Kind::kIdle && e.held);
  EXPECT_TRUE(cts_idle);
}

TEST(TraceDecodeTest, ALongTextRunIsQuotedByItsStartAndCounted) {
  const Trace t =
      parsed("0.000 TX \\x04" + std::string(30, ' ') + "x" + std::string(100, 'y') + "\n");
  const Decoded d = decode_trace(t, true);
  ASSERT_EQ(d.entries.size(), 2u);
  EXPECT_EQ(d.entries[1].words, "text (131 bytes): ...");
  const std::vector<std::string> l = listing(t, true);
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[4], "      0.000  text  " + std::string(30, ' ') + "x" + std::string(65, 'y') +
                      "...  text (131 bytes): ...");
}

TEST(TraceDecodeTest, EntriesAreHandedOnAsTheTraceIsReadAndLongRunsKeepTheirStartOnly) {
  // Text of 64 KiB (68 s on the wire), then many command lines: the first entries come long before
  // the end of the trace, and a long run keeps no more than the listing can show of it.
  std::string body = "0.000 TX \\x04\n";
  for (int i = 0; i < 4; ++i) body += "0.000 TX " + std::string(std::size_t{16} * 1024, 'y') + "\n";
  body += "0.000 TX \\x03\\x0d\n";
  // I 1 takes the controller 40 ms: a line every 50 ms is carried out without CTS.
  for (int i = 0; i < 2000; ++i) {
    body += std::to_string(100 + i / 20) + "." + std::to_string(100 + i % 20 * 5).substr(1) +
            "0 TX I 1\\x0d\n";
  }
  const Trace t = parsed(body, true);
  const RecordSource all = records_of(t);
  std::size_t read = 0;
  std::vector<std::size_t> read_by_entry;
  std::size_t longest = 0;
  const Stats stats = decode_records(
      [&] {
        ++read;
        return all();
      },
      records_of(t), false, false,
      [&](const DecodedEntry& e) {
        read_by_entry.push_back(read);
        longest = std::max(longest, e.bytes.size());
        if (read_by_entry.size() == 2) {
          EXPECT_TRUE(e.words.starts_with("text (")) << e.words;
        }
      });
  ASSERT_GT(read_by_entry.size(), 2000u);
  EXPECT_LE(read_by_entry[1], 7u);
  EXPECT_LT(read_by_entry[read_by_entry.size() / 2], t.records.size());
  EXPECT_LE(longest, 4096u);
  EXPECT_EQ(stats.commands, 2000u);
}

}  // namespace
}  // namespace pl790
