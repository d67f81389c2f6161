// A trace that kesta wrote of the whole demonstration against the software PL790, replayed and
// decoded by pl790-sim: the replay must draw what the simulated display showed, and the
// listing must read as the demonstration's traffic.
#include "sim/trace/trace_replay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/controller_peer.h"
#include "link/trace.h"
#include "sections/sections.h"
#include "sim/png.h"
#include "sim/trace/trace_commands.h"
#include "sim/trace/trace_decode.h"
#include "sim/trace/trace_file.h"
#include "support/captured_streams.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "testing/sim/whole_trace.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"
#include "text/item_reader.h"
#include "trace_format/header.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

// Records one whole demonstration for each CTS setting and checks what the trace tools make of its
// trace. TracedRun keeps the trace text beside the pictures, counts and byte times of the live
// controller, and run_with hands the same two runs to the tests that need them. The replay tests
// feed the parsed trace to a new controller and compare it with the live one, and the decode test
// compares the listing with the traffic. The command tests go through a trace file, its output
// streams and exit statuses, including broken traces and wrong arguments.
bool same_picture(const pl790::Display& a, const pl790::Display& b) {
  for (int y = 0; y < pl790::kHeight; ++y) {
    for (int x = 0; x < pl790::kWidth; ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
    }
  }
  return true;
}

// One whole run, Enter at every prompt, a short viewport range and F2 after five seconds of
// the scroll and wrap test, with the trace kept in memory and the display at every prompt.
struct TracedRun {
  // The whole run happens in the constructor. World and controller are locals, so whatever the
  // tests compare later must be copied into the members before it returns.
  explicit TracedRun(bool cts_used) {
    ControllerPeer peer;
    VirtualWorld world;
    world.wire.forward_to(&peer);
    add_shipped_pictures(world.files, std::filesystem::path(KESTA_SOURCE_DIR) / "data");
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&text, &size);
    {
      // The inner block ends the writer before the file under it is closed.
      TraceWriter trace(file, TraceSource{"kesta", "0.1.0", "simulated"});
      world.link.add_observer(&trace);
      Runtime::Registration trace_serviced = world.runtime.add_service(trace);
      // Answers are queued in the order the run asks: CTS, five plain Enters, the viewport range
      // from 0 to 3, and one more Enter.
      world.terminal.answer(cts_used ? "y" : "n");
      for (int i = 0; i < 5; ++i) world.terminal.answer("");
      world.terminal.answer("0");
      world.terminal.answer("3");
      world.terminal.answer("");
      press_f2_in_scroll_test(world, 5s);
      // The display is settled first, so the picture holds what was sent before the prompt, and
      // the time is read after that. Times count from the opening of the link, which is what the
      // replay is given too.
      world.demo.on_section_end = [&] {
        settle_display(world, peer.controller());
        prompts.push_back((world.clock.now() - world.link.opened_at()).count());
        at_prompts.push_back(peer.controller().display());
        trace.flush();
      };
      auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
      // A run that never reaches its exit leaves -1, which the tests' check for 0 catches.
      status = end ? end->status : -1;
      trace_serviced.reset();
      trace.flush();
    }
    // open_memstream brings text and size up to date only at a flush or close, so they are read
    // after fclose. The buffer is the caller's to free.
    std::fclose(file);
    trace_text.assign(text, size);
    std::free(text);
    // As kesta does at the end: the display finishes what it was sent.
    peer.controller().advance(std::numeric_limits<pl790::Nanos>::max());
    last = peer.controller().display();
    // Read after the controller has been advanced to the end, so the counts go with the last
    // picture.
    stats = peer.controller().stats();
    for (const kesta::WireByte& b : world.wire.bytes()) {
      arrivals.push_back((b.at - world.link.opened_at()).count());
    }
  }

  int status = -1;
  std::string trace_text;
  // Runs parallel to at_prompts: entry i is the time at which picture i was taken.
  std::vector<pl790::Nanos> prompts;
  std::vector<pl790::Display> at_prompts;
  pl790::Display last;
  pl790::Stats stats;
  std::vector<pl790::Nanos> arrivals;  // each byte's arrival at the controller
};

// The first call makes both runs, whichever is asked for; later calls reuse them. The tests share
// them, so they are handed out const.
const TracedRun& run_with(bool cts_used) {
  static const TracedRun with_cts(true), without_cts(false);
  return cts_used ? with_cts : without_cts;
}

// A trace that does not parse fails the calling test but does not stop it: the test goes on with
// an empty trace.
pl790::Trace parsed(const TracedRun& run) {
  auto p = pl790::parse_trace(run.trace_text);
  if (const auto* e = std::get_if<pl790::TraceError>(&p)) {
    ADD_FAILURE() << "line " << e->line << ": " << e->message;
    return {};
  }
  return std::get<pl790::Trace>(p);
}

class WholeRunReplayTest : public testing::TestWithParam<bool> {};

TEST_P(WholeRunReplayTest, TheReplayDrawsWhatTheSimulatedDisplayShowedAtEveryPromptAndAtTheEnd) {
  const TracedRun& run = run_with(GetParam());
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.prompts.size(), 7u);
  const pl790::Trace trace = parsed(run);
  EXPECT_EQ(trace.header.cts_used, GetParam());
  std::vector<const pl790::Display*> shown;
  std::vector<pl790::Nanos> shown_at;
  std::vector<pl790::Display> snapshots;
  // The prompt times go in as the moments to stop at; the callback copies the display there, since
  // the controller keeps changing afterwards.
  const pl790::Replayed replayed = pl790::replay_trace(
      trace, trace.header.cts_used, run.prompts, [&](pl790::Nanos at, const pl790::Controller& c) {
        shown_at.push_back(at);
        snapshots.push_back(c.display());
      });
  // Also guards the loop below: with the times equal, there is one snapshot for each prompt.
  ASSERT_EQ(shown_at, run.prompts);
  for (std::size_t i = 0; i < run.prompts.size(); ++i) {
    EXPECT_TRUE(same_picture(snapshots[i], run.at_prompts[i])) << "prompt " << i + 1;
  }
  EXPECT_TRUE(same_picture(replayed.controller.display(), run.last));
  // Equal pictures alone could hide a lost or refused byte that drew nothing, so the counts must
  // agree as well.
  const pl790::Stats s = replayed.controller.stats();
  EXPECT_EQ(s.received, run.stats.received);
  EXPECT_EQ(s.lost, run.stats.lost);
  EXPECT_EQ(s.malformed, run.stats.malformed);
  EXPECT_EQ(s.commands, run.stats.commands);
}

// The run's trace as a kesta before microseconds wrote it: no unit and no form of the bytes in
// the header, each stamp cut to whole milliseconds, each unprintable byte escaped alone.
std::string in_milliseconds(const std::string& trace) {
  const auto parsed = pl790::parse_trace(trace);
  if (!std::holds_alternative<pl790::Trace>(parsed)) return {};
  const pl790::Trace& t = std::get<pl790::Trace>(parsed);
  trace_format::Header header = t.header;
  header.microseconds = false;
  header.byte_runs = false;
  std::string out = trace_format::header_line(header) + "\n";
  for (const pl790::TraceRecord& r : t.records) {
    out += pl790::trace_seconds(r.at);
    switch (r.direction) {
      case pl790::TraceRecord::Direction::kTx:
        out += " TX " + pl790::trace_text(r.bytes);
        break;
      case pl790::TraceRecord::Direction::kRx:
        out += " RX " + pl790::trace_text(r.bytes);
        break;
      case pl790::TraceRecord::Direction::kEnd:
        out += " END " + std::to_string(r.status);
        break;
    }
    out += "\n";
  }
  return out;
}

TEST_P(WholeRunReplayTest, TheSameRunInMillisecondsAsAnOlderKestaWroteItDrawsTheSamePictures) {
  const TracedRun& run = run_with(GetParam());
  const std::string old_text = in_milliseconds(run.trace_text);
  ASSERT_EQ(old_text.find("time=us"), std::string::npos);
  // Written with runs, the run's bytes have none in the older spelling.
  ASSERT_NE(run.trace_text.find("\\["), std::string::npos);
  ASSERT_EQ(old_text.find("\\["), std::string::npos);
  ASSERT_NE(old_text.find("\\x"), std::string::npos);
  auto p = pl790::parse_trace(old_text);
  ASSERT_TRUE(std::holds_alternative<pl790::Trace>(p)) << std::get<pl790::TraceError>(p).message;
  const pl790::Trace& trace = std::get<pl790::Trace>(p);
  EXPECT_FALSE(trace.header.microseconds);
  std::vector<pl790::Display> snapshots;
  const pl790::Replayed replayed = pl790::replay_trace(
      trace, GetParam(), run.prompts,
      [&](pl790::Nanos, const pl790::Controller& c) { snapshots.push_back(c.display()); });
  ASSERT_EQ(snapshots.size(), run.prompts.size());
  for (std::size_t i = 0; i < run.prompts.size(); ++i) {
    EXPECT_TRUE(same_picture(snapshots[i], run.at_prompts[i])) << "prompt " << i + 1;
  }
  EXPECT_TRUE(same_picture(replayed.controller.display(), run.last));
  EXPECT_EQ(replayed.controller.stats().received, run.stats.received);
  EXPECT_EQ(replayed.controller.stats().lost, run.stats.lost);
}

TEST_P(WholeRunReplayTest, EachByteArrivesWithinTheTracesMicrosecondOfWhenItReallyDid) {
  const TracedRun& run = run_with(GetParam());
  const pl790::Replayed replayed = pl790::replay_trace(parsed(run), GetParam());
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(replayed.bytes.size(), run.arrivals.size());
  std::size_t late = 0, early = 0;
  for (std::size_t i = 0; i < run.arrivals.size(); ++i) {
    // The trace keeps whole microseconds, cut off: a byte may come up to 1 us early, never late.
    late += replayed.bytes[i].arrived > run.arrivals[i] ? 1 : 0;
    // An arrival at 1,500,700 ns may be replayed at 1,500,000 ns, as the limit is 1,499,700 ns;
    // anything below that counts as early.
    early += replayed.bytes[i].arrived < run.arrivals[i] - pl790::kMicrosecond ? 1 : 0;
  }
  EXPECT_EQ(late, 0u);
  EXPECT_EQ(early, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cts, WholeRunReplayTest, testing::Bool(), [](const auto& param_info) {
  return param_info.param ? "CtsUsed" : "CtsNotUsed";
});

// The newlines are dropped, and one at the very end adds no empty line, so back() is the last line
// with text.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Both parts must be on the same line, the words at its end. The two blanks put before the bytes
// keep "B 10" from matching inside "/B 10".
bool has_line(const std::vector<std::string>& lines, const std::string& start_of_bytes,
              const std::string& words) {
  for (const std::string& l : lines) {
    if (l.find("  " + start_of_bytes) != std::string::npos && l.ends_with(words)) return true;
  }
  return false;
}

TEST(WholeRunDecodeTest, TheListingReadsAsTheDemonstrationsTrafficWithNothingRefused) {
  const TracedRun& run = run_with(true);
  const pl790::Trace trace = parsed(run);
  // Decoded and formatted with CTS used, as the run was, so no note about going against the header
  // is due.
  const std::string listing = pl790::format_decoded(trace, true, pl790::decode_trace(trace, true));
  const std::vector<std::string> lines = lines_of(listing);
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[0], "trace: " + lines_of(run.trace_text)[0]);
  // The 39 characters are 14 for the time, 2 blanks, "text", 2 blanks, 8 for the two escaped bytes
  // and 9 of padding.
  EXPECT_EQ(lines[3].substr(0, 39), "      0.000000  text  \\x03\\x0d         ");
  EXPECT_TRUE(lines[3].ends_with("ETX: command mode")) << lines[3];
  EXPECT_TRUE(lines[4].starts_with("      0.000000  cmd   I 0\\x0d")) << lines[4];
  EXPECT_TRUE(lines[4].ends_with("reset: all cleared, modes and registers as at power-on"));
  // LCD1's first pause, of 2 seconds and a bit: the wire idle from the end of "I 0".
  EXPECT_TRUE(lines[5].find(" idle 2.0") != std::string::npos) << lines[5];
  EXPECT_TRUE(has_line(lines, "B 10,60,230,5\\x0d", "box outline from (10,60) to (230,5)"));
  EXPECT_TRUE(has_line(lines, "/B 25,48,215,27\\x0d", "filled box from (25,48) to (215,27)"));
  EXPECT_TRUE(has_line(lines, "\\x04", "EOT: text mode"));
  EXPECT_TRUE(has_line(lines, "This is a Label for the Display  \\x0d",
                       "text: This is a Label for the ..., new line"));
  EXPECT_TRUE(has_line(lines, "G 0,0, 0\\x0d", "graphics origin at row 0, column 0"));
  EXPECT_TRUE(has_line(lines, "G 10,", "graphics row 63 from column 0: 10 bytes"));
  // LCD3 reads the registers back: every reply in the trace is the model's own.
  std::size_t reads = 0;
  for (const std::string& l : lines) {
    if (l.find("read register ") == std::string::npos) continue;
    ++reads;
    EXPECT_NE(l.find(", reply 0"), std::string::npos) << l;
    EXPECT_EQ(l.find("the model replies"), std::string::npos) << l;
  }
  // Without this count the loop above would also pass on a listing with no register reads at all.
  EXPECT_EQ(reads, 40u);
  for (const std::string& l : lines) EXPECT_NE(l.front(), '!') << l;
  // Received and commands come from the live controller, while lost and malformed must be zero
  // outright.
  EXPECT_EQ(lines.back(), "received " + std::to_string(run.stats.received) +
                              ", lost 0, malformed 0, commands " +
                              std::to_string(run.stats.commands));
}

TEST(TraceLinesTest, TheLongestLinesKestaWritesAreRead) {
  // A picture line of ten items as long as the item reader takes, each byte written \xHH, and
  // received bytes from a far end that never pauses.
  std::string picture_line = "G 10";
  // Each 0xff takes four characters as \xff, so the written line is about four times as long as
  // the bytes sent.
  for (int i = 0; i < 10; ++i) picture_line += "," + std::string(kItemByteLimit, '\xff');
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
  {
    TraceWriter trace(file, TraceSource{"kesta", "0.1.0", "p"});
    trace.on_open(Instant{}, kOpenStringCts);
    trace.on_send(Instant{}, TrafficObserver::Form::kLine, picture_line);
    // The bytes come 1 us apart, 20 ms in all, so no pause offers a place to end a line.
    for (int i = 0; i < 20'000; ++i) trace.on_receive(Instant{} + i * 1us, '\xff');
  }
  std::fclose(file);
  const std::string written(text, size);
  std::free(text);
  const auto p = pl790::parse_trace(written);
  ASSERT_TRUE(std::holds_alternative<pl790::Trace>(p)) << std::get<pl790::TraceError>(p).message;
  const pl790::Trace& t = std::get<pl790::Trace>(p);
  // The first record is the picture line; at least one more must hold received bytes.
  ASSERT_GT(t.records.size(), 1u);
  EXPECT_EQ(t.records[0].bytes, picture_line);
  // Summed over the records, so it does not matter how the writer split the received bytes among
  // lines.
  std::size_t received = 0;
  for (const auto& r : t.records)
    received += r.direction == pl790::TraceRecord::Direction::kRx ? r.bytes.size() : 0;
  EXPECT_EQ(received, 20'000u);
}

// The commands as pl790-sim runs them, on the trace as a file.
class TraceCommandsTest : public testing::Test {
 protected:
  // Writes the trace afresh for each test, so a test may overwrite the file without harm to the
  // next. The run itself is made only once.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    trace_ = (dir_.path() / "trace.txt").string();
    std::FILE* f = std::fopen(trace_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(run_with(true).trace_text.c_str(), f);
    std::fclose(f);
  }
  // Runs the command; its standard output and error end up in out_ and err_.
  int command(const std::vector<std::string>& args) {
    // Each call replaces out_ and err_, so a test must check them before its next command.
    CapturedStreams streams;
    const int status = pl790::trace_command_main(args, streams.out, streams.err);
    auto [out, err] = streams.take();
    out_ = std::move(out);
    err_ = std::move(err);
    return status;
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  const ScratchDirectory dir_{"trace_commands"};
  std::string trace_;
  std::string out_, err_;
};

TEST_F(TraceCommandsTest, ReplayWritesThePicturesAtTheGivenTimesAndAtTheEndAndPrintsTheCounts) {
  const TracedRun& run = run_with(true);
  // The same text serves as the --at argument and, in place of %s, as part of the picture's name;
  // the final picture gets "end" there.
  const std::string at = pl790::trace_seconds(run.prompts[0]);
  ASSERT_EQ(command({"replay", "--png", path("lcd-%s.png"), "--at", at, trace_}), 0) << err_;
  EXPECT_EQ(out_, "received " + std::to_string(run.stats.received) +
                      ", lost 0, malformed 0, commands " + std::to_string(run.stats.commands) +
                      " (CTS used)\n");
  // The expected pictures go through the same PNG writer, so whole files can be compared byte for
  // byte.
  ASSERT_TRUE(pl790::write_png(run.last, path("expected-end.png")));
  ASSERT_TRUE(pl790::write_png(run.at_prompts[0], path("expected-lcd1.png")));
  EXPECT_TRUE(read_file_bytes(path("lcd-end.png")) == read_file_bytes(path("expected-end.png")));
  const std::string lcd1 = read_file_bytes(path("lcd-" + at + ".png"));
  EXPECT_FALSE(lcd1.empty()) << "lcd-" << at << ".png";
  EXPECT_TRUE(lcd1 == read_file_bytes(path("expected-lcd1.png")));
}

TEST_F(TraceCommandsTest, CtsFromTheCommandLineOverridesTheHeader) {
  // The trace's header says CTS was used. The option is given once as --cts=no and once as two
  // arguments, and both forms must win over the header.
  ASSERT_EQ(command({"replay", "--cts=no", trace_}), 0) << err_;
  EXPECT_TRUE(out_.ends_with("(CTS not used)\n")) << out_;
  ASSERT_EQ(command({"decode", "--cts", "no", trace_}), 0) << err_;
  EXPECT_NE(out_.find("replayed without CTS (against the header)"), std::string::npos);
}

TEST_F(TraceCommandsTest, ABrokenTraceIsRefusedWithItsLineNumber) {
  // No time=us here, so stamps are in milliseconds; that is why the six decimals of the last case
  // are refused.
  const std::string header = "# kesta 0.1.0 simulated 9600 8N1 cts=yes 2026-12-24T09:00:00Z\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {header + "0.000 TX \\x03\\x0d\n0.001 TX I 0\r\n",
       ":3: byte 0x0d stands as it is; the trace writes it as \\x0d"},
      // A line of megabytes is refused at its bound, not read whole.
      {header + "0.000 TX \\x03\\x0d\n0.001 TX " + std::string(4 << 20, 'a') + "\n",
       ":3: a line longer than 1048576 characters (kesta writes none so long)"},
      {header + "0.000100 TX \\x03\\x0d\n", ":2: expected a time such as 12.345 "},
  };
  for (const Case& c : cases) {
    std::FILE* f = std::fopen(trace_.c_str(), "w");
    std::fwrite(c.text.data(), 1, c.text.size(), f);
    std::fclose(f);
    // Both commands must refuse the file with the same message and print nothing on standard
    // output.
    for (const char* name : {"replay", "decode"}) {
      EXPECT_EQ(command({name, trace_}), 1) << name;
      EXPECT_TRUE(err_.starts_with("pl790-sim: " + trace_ + c.error)) << err_;
      EXPECT_EQ(out_, "");
    }
  }
  // A file that cannot be read exits with 1, like a broken one; 2 is kept for wrong arguments.
  EXPECT_EQ(command({"decode", path("missing.txt")}), 1);
  EXPECT_NE(err_.find("cannot read " + path("missing.txt")), std::string::npos) << err_;
}

TEST_F(TraceCommandsTest, UsageErrorsExitTwoWithAPointerToTheHelp) {
  const std::vector<std::vector<std::string>> wrong = {
      {"replay"},
      {"decode", trace_, trace_},
      {"replay", "--at", "1", trace_},  // no --png with %s for the picture's time
      {"replay", "--png", path("one.png"), "--at", "1", trace_},
      {"replay", "--at", "soon", "--png", path("%s.png"), trace_},
      {"decode", "--cts", "maybe", trace_},
      {"decode", "--png", path("x.png"), trace_},  // decode draws nothing
      {"replay", "--png"},
      // An output that is the trace, or two outputs that are one file.
      {"decode", "--vcd", trace_, trace_},
      {"replay", "--gif", path("sub/../trace.txt"), trace_},
      {"check", "--report", trace_, trace_},
      {"check", "--report", path("r"), "--junit", path("r"), trace_},
  };
  const std::string before = read_file_bytes(trace_);
  std::filesystem::create_directories(path("sub"));
  for (const auto& args : wrong) {
    EXPECT_EQ(command(args), 2) << args.back();
    EXPECT_TRUE(err_.starts_with("pl790-sim " + args[0] + ": ")) << err_;
    EXPECT_TRUE(err_.ends_with("Try 'pl790-sim " + args[0] + " --help' for more information.\n"))
        << err_;
  }
  EXPECT_EQ(read_file_bytes(trace_), before);
  EXPECT_FALSE(std::filesystem::exists(path("r")));
  EXPECT_EQ(command({"decode", "--help"}), 0);
  EXPECT_TRUE(out_.starts_with("Usage: pl790-sim decode")) << out_;
}

#ifdef PL790_SIM_BINARY
TEST_F(TraceCommandsTest, TheProgramDispatchesToTheCommands) {
  const std::string command =
      std::string(PL790_SIM_BINARY) + " decode '" + trace_ + "' > '" + path("listing.txt") + "'";
  ASSERT_EQ(shell_status(command), 0);
  EXPECT_NE(read_file_bytes(path("listing.txt")).find("box outline from (10,60) to (230,5)"),
            std::string::npos);
}

// In a pipeline whose reader has had enough (| head), the listing ends as cat's output does:
// at once, with no message and the status cat has.
TEST_F(TraceCommandsTest, AListingWhoseReaderLeavesEndsAsCatDoes) {
  // Far more listing than a pipe holds.
  std::string text = "# kesta 0.1.0 simulated 9600 8N1 cts=yes 2026-12-24T09:00:00Z\n";
  for (int i = 0; i < 100'000; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "%d.%03d TX V1\\x0d\n", i / 1000, i % 1000);
    text += line;
  }
  std::ofstream(trace_) << text;
  const auto through_head = [this](const std::string& program) {
    return run_program({"/bin/bash", "-c",
                        program + " | head -n 1 >/dev/null; echo ${PIPESTATUS[0]}", "bash",
                        trace_});
  };
  const ProgramRun cat = through_head("cat \"$1\"");
  const ProgramRun decode = through_head("'" + std::string(PL790_SIM_BINARY) + "' decode \"$1\"");
  EXPECT_EQ(decode.out, cat.out);
  EXPECT_EQ(decode.out, "141\n");  // killed by SIGPIPE
  EXPECT_EQ(decode.err, "");
}
#endif

}  // namespace
}  // namespace kesta
