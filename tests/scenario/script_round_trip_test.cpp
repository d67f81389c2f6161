// A whole recorded demonstration written back as a script by pl790-sim's decoder and run by
// kesta's script runner against the software PL790: the same bytes in the same order, the
// same waits, the same picture at the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "app/controller_peer.h"
#include "link/trace.h"
#include "script/script.h"
#include "script/script_run.h"
#include "sections/sections.h"
#include "sim/trace/trace_file.h"
#include "sim/trace/trace_script.h"
#include "testing/sim/whole_trace.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

// The virtual world's line holds only the byte on the wire: a byte has room in the link's
// queue once the one a queue's length ahead of it has started.
constexpr pl790::Sender kVirtualSender{ControllerLink::kQueueSize, 1};

// Keeps a trace in memory for as long as it lives.
class MemoryTrace {
 public:
  explicit MemoryTrace(VirtualWorld& world)
      : world_(world),
        file_(open_memstream(&text_, &size_)),
        writer_(std::make_unique<TraceWriter>(file_, TraceSource{"kesta", "0.1.0", "simulated"})) {
    world.link.add_observer(writer_.get());
    serviced_ = world.runtime.add_service(*writer_);
  }
  ~MemoryTrace() {
    if (file_ != nullptr) text(0);
    std::free(text_);
  }
  // Ends the trace with its closing line, as kesta does on its way out, and gives its text.
  std::string text(int status) {
    if (file_ != nullptr) {
      serviced_.reset();
      writer_->close(world_.clock.now(), status);
      writer_.reset();
      std::fclose(file_);
      file_ = nullptr;
    }
    return std::string(text_, size_);
  }

 private:
  VirtualWorld& world_;
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
  std::unique_ptr<TraceWriter> writer_;
  Runtime::Registration serviced_;
};

// What a run put on the wire and how it waited, and the display it left.
struct Played {
  std::vector<std::string> sends;  // each send's bytes, in order
  std::vector<int> waits;          // each wait's length in hundredths
  std::vector<int> rests;          // before each send, the waits since the last one
  int tail = 0;                    // the waits after the last send
  std::string trace;
  pl790::Display end;
  int status = -1;
};

void take_log(const VirtualWorld& world, Played& played) {
  int rest = 0;
  for (const LogEntry& e : world.log.entries()) {
    if (e.kind == LogEntry::Kind::kSend) {
      played.sends.push_back(e.bytes);
      played.rests.push_back(rest);
      rest = 0;
    }
    if (e.kind == LogEntry::Kind::kWait) {
      played.waits.push_back(e.hundredths);
      rest += e.hundredths;
    }
  }
  played.tail = rest;
}

void finish_display(ControllerPeer& peer, Played& played) {
  peer.controller().advance(std::numeric_limits<pl790::Nanos>::max());
  played.end = peer.controller().display();
}

Played whole_demo(bool cts_used) {
  Played played;
  ControllerPeer peer;
  VirtualWorld world;
  world.wire.forward_to(&peer);
  add_shipped_pictures(world.files, std::filesystem::path(KESTA_SOURCE_DIR) / "data");
  MemoryTrace trace(world);
  world.terminal.answer(cts_used ? "y" : "n");
  for (int i = 0; i < 5; ++i) world.terminal.answer("");
  world.terminal.answer("250");
  world.terminal.answer("255");
  world.terminal.answer("");
  press_f2_in_scroll_test(world, 5s);
  const auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  played.status = end ? end->status : -1;
  played.trace = trace.text(played.status);
  take_log(world, played);
  finish_display(peer, played);
  return played;
}

Played script_run(const std::vector<ScriptCommand>& commands, bool cts_used) {
  Played played;
  ControllerPeer peer;
  VirtualWorld world;
  world.wire.forward_to(&peer);
  MemoryTrace trace(world);
  ScriptRunner runner(world.link, world.waits, [](const std::string&) {});
  const auto end = world.run([&] {
    world.open(cts_used);
    runner.run(commands);
    world.link.close_link();
  });
  played.status = end ? end->status : 0;
  played.trace = trace.text(played.status);
  take_log(world, played);
  finish_display(peer, played);
  return played;
}

std::vector<ScriptCommand> decoded_script(const Played& demo, bool cts_used) {
  auto trace = pl790::parse_trace(demo.trace);
  if (auto* e = std::get_if<pl790::TraceError>(&trace)) {
    ADD_FAILURE() << "trace line " << e->line << ": " << e->message;
    return {};
  }
  const std::string script =
      pl790::trace_script(std::get<pl790::Trace>(trace), cts_used, kVirtualSender);
  auto parsed = parse_script(script);
  if (auto* e = std::get_if<std::vector<ScriptError>>(&parsed)) {
    ADD_FAILURE() << error_text(e->front());
    return {};
  }
  return std::get<std::vector<ScriptCommand>>(parsed);
}

// Where each TX line of the trace begins, as an offset into all the bytes sent, and its stamp.
std::map<std::size_t, pl790::Nanos> line_starts(const Played& played) {
  std::map<std::size_t, pl790::Nanos> starts;
  auto trace = pl790::parse_trace(played.trace);
  std::size_t offset = 0;
  if (auto* t = std::get_if<pl790::Trace>(&trace)) {
    for (const pl790::TraceRecord& r : t->records) {
      if (r.direction != pl790::TraceRecord::Direction::kTx || r.bytes.empty()) continue;
      starts.emplace(offset, r.at);
      offset += r.bytes.size();
    }
  }
  return starts;
}

// The offsets into all the bytes sent where a send begins.
std::set<std::size_t> send_starts(const std::vector<std::string>& sends) {
  std::set<std::size_t> starts;
  std::size_t offset = 0;
  for (const std::string& s : sends) {
    if (s.empty()) continue;
    starts.insert(offset);
    offset += s.size();
  }
  return starts;
}

std::vector<int> nonzero(const std::vector<int>& rests) {
  std::vector<int> kept;
  for (int r : rests) {
    if (r != 0) kept.push_back(r);
  }
  return kept;
}

std::size_t differing_pixels(const pl790::Display& a, const pl790::Display& b) {
  std::size_t n = 0;
  for (int y = 0; y < pl790::kHeight; ++y) {
    for (int x = 0; x < pl790::kWidth; ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return n;
}

std::size_t lit_pixels(const pl790::Display& a) { return differing_pixels(a, pl790::Display()); }

std::string concatenated(const std::vector<std::string>& sends) {
  std::string all;
  for (const std::string& s : sends) all += s;
  return all;
}

class ScriptRoundTripTest : public testing::TestWithParam<bool> {};

TEST_P(ScriptRoundTripTest, AWholeDemonstrationPlaysBackWithItsBytesItsWaitsAndItsPicture) {
  const bool cts_used = GetParam();
  const Played demo = whole_demo(cts_used);
  ASSERT_EQ(demo.status, 0);
  const Played back = script_run(decoded_script(demo, cts_used), cts_used);
  ASSERT_EQ(back.status, 0);
  // The same bytes. Sends that no wait separated share a line of the trace, so the script sends
  // them at once: each of its sends is whole sends of the demonstration's.
  EXPECT_TRUE(concatenated(back.sends) == concatenated(demo.sends));
  const std::set<std::size_t> demo_starts = send_starts(demo.sends);
  for (std::size_t start : send_starts(back.sends)) {
    EXPECT_TRUE(demo_starts.contains(start)) << "a send of the script begins at byte " << start;
  }
  // Every line goes out as long after the one before it as in the recorded run, to the
  // hundredth the waits are made in.
  const auto demo_lines = line_starts(demo), back_lines = line_starts(back);
  std::vector<std::pair<pl790::Nanos, pl790::Nanos>> both;
  for (const auto& [offset, at] : demo_lines) {
    if (const auto it = back_lines.find(offset); it != back_lines.end()) {
      both.emplace_back(at, it->second);
    }
  }
  // In the virtual world the waits fall alike, so the bytes are parted into the same lines.
  EXPECT_EQ(both.size(), demo_lines.size());
  EXPECT_EQ(back_lines.size(), demo_lines.size());
  std::size_t off = 0;
  for (std::size_t i = 1; i < both.size(); ++i) {
    const pl790::Nanos drift =
        (both[i].second - both[i - 1].second) - (both[i].first - both[i - 1].first);
    if (drift > 6 * pl790::kMillisecond || drift < -6 * pl790::kMillisecond) {
      ++off;
      ADD_FAILURE() << "line " << i << " moved by " << drift / pl790::kMillisecond << " ms";
    }
    if (off > 5) break;
  }
  // The waits the demonstration finished (one cut short by F2 is not among them) are the
  // script's, in the same order.
  const std::vector<int> demo_rests = nonzero(demo.rests), back_rests = nonzero(back.rests);
  std::size_t same = 0;
  for (std::size_t i = 0; i < demo_rests.size() && i < back_rests.size(); ++i) {
    same += demo_rests[i] == back_rests[i] ? 1 : 0;
  }
  EXPECT_GE(same + 1, demo_rests.size());
  EXPECT_FALSE(demo_rests.empty());
  EXPECT_GT(demo.tail, 0);
  EXPECT_EQ(back.tail, demo.tail);
  EXPECT_GT(lit_pixels(demo.end), 0u);
  EXPECT_EQ(differing_pixels(back.end, demo.end), 0u);
}

// A run whose far end never holds CTS low, as kesta's on a pty: the link keeps to a CTS that
// never falls, and the controller's backlog would wait in the pty's buffer. The recorder alone
// is there, keeping each byte's time. The line holds `line_fifo` bytes.
Played run_never_held(std::size_t line_fifo, const std::function<void(VirtualWorld&)>& body) {
  Played played;
  VirtualWorld world({12, 0, 0, 0}, line_fifo);
  MemoryTrace trace(world);
  const auto end = world.run([&] {
    world.open(true);
    body(world);
    world.link.close_link();
  });
  played.status = end ? end->status : 0;
  played.trace = trace.text(played.status);
  take_log(world, played);
  return played;
}

// The line holds one byte, or 64 (as kesta's simulated line, and a pty's pace), taking more
// a refill at a time.
class ScriptBacklogTest : public testing::TestWithParam<std::size_t> {};

TEST_P(ScriptBacklogTest, RestsAfterABacklogAreKeptWhereTheModelHeldTheWireLonger) {
  const std::size_t fifo = GetParam();
  // Clearing the display 600 times keeps the model busy for 24 s, holding CTS low for most of
  // them, where the run's wire took the bytes in 2.5 s; the ending's sends and rests follow
  // while the model's wire is still busy. Before them, a stream of single bytes, as the scroll
  // test sends, each send held up by the full queue.
  const Played run = run_never_held(fifo, [](VirtualWorld& world) {
    for (int i = 0; i < 600; ++i) world.link.send_line("I 1");
    for (int i = 0; i < 2000; ++i) world.link.send_byte(static_cast<std::uint8_t>('0' + i % 64));
    world.demo.ending_sequence();
  });
  ASSERT_EQ(run.status, 0);
  auto trace = pl790::parse_trace(run.trace);
  ASSERT_TRUE(std::holds_alternative<pl790::Trace>(trace));
  ASSERT_TRUE(std::get<pl790::Trace>(trace).header.cts_used);
  const std::vector<int> run_rests = nonzero(run.rests);
  ASSERT_EQ(run_rests, (std::vector<int>{206, 126, 126}));

  // Decoded with the trace's own answer (CTS used), as pl790-sim decode --script does.
  const std::string script =
      pl790::trace_script(std::get<pl790::Trace>(trace), true, {ControllerLink::kQueueSize, fifo});
  const auto commands = parse_script(script);
  ASSERT_TRUE(std::holds_alternative<std::vector<ScriptCommand>>(commands));
  const Played back = run_never_held(fifo, [&](VirtualWorld& world) {
    ScriptRunner runner(world.link, world.waits, [](const std::string&) {});
    runner.run(std::get<std::vector<ScriptCommand>>(commands));
  });
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(nonzero(back.rests), run_rests);
  // The ending's last pause, after its last send, is the script's last wait.
  EXPECT_EQ(run.tail, 206);
  EXPECT_EQ(back.tail, run.tail);
  EXPECT_TRUE(concatenated(back.sends) == concatenated(run.sends));
  // Every line goes out when it went in the run: a wait is made to the hundredth, and the
  // sender is reckoned to be taken by the wire to the byte.
  constexpr pl790::Nanos kWithin = 5 * pl790::kMillisecond + pl790::kByteTime;
  const auto run_lines = line_starts(run), back_lines = line_starts(back);
  EXPECT_EQ(back_lines.size(), run_lines.size());
  int off = 0;
  for (const auto& [offset, at] : run_lines) {
    const auto it = back_lines.find(offset);
    if (it == back_lines.end()) continue;
    const pl790::Nanos late = it->second - at;
    if (late > kWithin || late < -kWithin) {
      ADD_FAILURE() << "the line at byte " << offset << " went " << late / pl790::kMillisecond
                    << " ms after its time";
      if (++off == 5) break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Line, ScriptBacklogTest, testing::Values(1, kFlowControlledFifoBytes));

INSTANTIATE_TEST_SUITE_P(Cts, ScriptRoundTripTest, testing::Bool(), [](const auto& param_info) {
  return param_info.param ? "CtsUsed" : "CtsNotUsed";
});

}  // namespace
}  // namespace kesta
