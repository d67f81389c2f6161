// pl790-sim check on a trace that kesta wrote of a short run against the software PL790: the
// run as recorded agrees with the model, and a trace changed after the fact does not.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "app/controller_peer.h"
#include "link/trace.h"
#include "sim/main/check_reports.h"
#include "sim/trace/trace_commands.h"
#include "support/captured_streams.h"
#include "support/junit_reader.h"
#include "support/scratch.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

// A reset, a register written and two read back, traced as kesta traces a run.
std::string traced_run() {
  ControllerPeer peer;
  VirtualWorld world;
  world.wire.forward_to(&peer);
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* file = open_memstream(&text, &size);
  {
    TraceWriter trace(file, TraceSource{"kesta", "0.1.0", "simulated"});
    world.link.add_observer(&trace);
    const Runtime::Registration serviced = world.runtime.add_service(trace);
    world.run([&] {
      world.open(true);
      world.link.send_line("\x03");
      world.link.send_line("I 0");
      world.link.send_line("\x03");
      world.link.send_line("M 15,0A5h");
      // The software PL790 wakes the line for a reply only once it has one under way: the
      // reset's tenth of a second passes in a wait, as it does in the demonstration.
      world.runtime.wait_until(world.clock.now() + std::chrono::seconds(1), [] { return false; });
      world.link.send_line("? 15");
      world.link.read_item();
      world.link.send_line("? 4");
      world.link.read_item();
      world.link.close_link();
    });
    trace.close(world.clock.now(), 0);
  }
  std::fclose(file);
  std::string t(text, size);
  std::free(text);
  return t;
}

// The trace's lines, and the number (from 1) of the first that holds `text`.
int line_of(const std::string& trace, const std::string& text) {
  const std::size_t at = trace.find(text);
  if (at == std::string::npos) return 0;
  int line = 1;
  for (std::size_t i = 0; i < at; ++i) line += trace[i] == '\n';
  return line;
}

class TraceCheckTest : public testing::Test {
 protected:
  int check(const std::string& trace_text, const char* command = "check",
            const std::vector<std::string>& options = {}) {
    const std::string path = (dir_.path() / "trace.txt").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fwrite(trace_text.data(), 1, trace_text.size(), f);
    std::fclose(f);
    CapturedStreams streams;
    std::vector<std::string> args = {command};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path);
    const int status =
        pl790::trace_command_main(args, streams.out, streams.err, pl790sim::write_check_reports);
    auto [out, err] = streams.take();
    out_ = std::move(out);
    err_ = std::move(err);
    path_ = path;
    return status;
  }

  const ScratchDirectory dir_{"trace_check"};
  const std::string run_ = traced_run();
  std::string path_, out_, err_;
};

TEST_F(TraceCheckTest, TheRunAsRecordedAgrees) {
  ASSERT_NE(run_.find("RX 0A5\\x0d"), std::string::npos) << run_;
  EXPECT_EQ(check(run_), 0) << out_ << err_;
  EXPECT_EQ(out_, path_ + ": 2 replies checked; 0 differences from the model (CTS used)\n");
  // The header's answer can be overridden, and only with a yes or a no.
  EXPECT_EQ(check(run_, "check", {"--cts=no"}), 0) << out_ << err_;
  EXPECT_EQ(out_, path_ + ": 2 replies checked; 0 differences from the model (CTS not used)\n");
  EXPECT_EQ(check(run_, "check", {"--cts", "maybe"}), 2);
  EXPECT_NE(err_.find("--cts takes yes or no, not 'maybe'"), std::string::npos) << err_;
  EXPECT_EQ(out_, "");
}

TEST_F(TraceCheckTest, ATamperedTraceDiffersAndNamesTheLine) {
  struct Case {
    const char* name;
    std::string from, to;  // what is changed in the trace
    std::string named;     // the line the listing names
    std::string listed;    // what it says of it
  };
  const Case cases[] = {
      {"a reply changed", "RX 0A5\\x0d", "RX 0FF\\x0d", "TX ? 15",
       "reply 0FF (the model replies 0A5)"},
      // The register is left unwritten, so its read differs as well.
      {"a byte of a command dropped", "TX M 15,0A5h\\x0d", "TX M 150A5h\\x0d", "TX M 150A5h",
       "refused: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tampered = run_;
    const std::size_t at = tampered.find(c.from);
    ASSERT_NE(at, std::string::npos);
    tampered.replace(at, c.from.size(), c.to);
    EXPECT_EQ(check(tampered), 1) << out_;
    const int line = line_of(tampered, c.named);
    const std::string named = path_ + ":" + std::to_string(line) + ": ";
    const std::size_t listed = out_.find(named);
    ASSERT_NE(listed, std::string::npos) << named << "\n" << out_;
    EXPECT_NE(out_.find(c.listed, listed), std::string::npos) << out_;
    EXPECT_NE(out_.find("2 replies checked; "), std::string::npos) << out_;
    // A listing is no verdict: decode shows the same and exits 0, as replay does.
    EXPECT_EQ(check(tampered, "decode"), 0);
    EXPECT_NE(out_.find(c.listed), std::string::npos) << out_;
    EXPECT_EQ(check(tampered, "replay"), 0);
  }
}

TEST_F(TraceCheckTest, TroubleIsStatusTwo) {
  EXPECT_EQ(check("# not a trace\n"), 2);
  EXPECT_NE(err_.find(path_ + ":1: "), std::string::npos) << err_;
  EXPECT_EQ(out_, "");
  CapturedStreams streams;
  EXPECT_EQ(pl790::trace_command_main({"check"}, streams.out, streams.err), 2);
  EXPECT_EQ(
      pl790::trace_command_main({"check", "/nonexistent/trace.txt"}, streams.out, streams.err), 2);
}

TEST_F(TraceCheckTest, TheVerdictIsWrittenAsKestasReportsAre) {
  std::string tampered = run_;
  const std::size_t at = tampered.find("RX 0A5\\x0d");
  ASSERT_NE(at, std::string::npos);
  tampered.replace(at, 10, "RX 0FF\\x0d");
  const std::string report = (dir_.path() / "report.json").string();
  const std::string junit = (dir_.path() / "junit.xml").string();
  EXPECT_EQ(check(tampered, "check", {"--report", report, "--junit", junit}), 1) << err_;
  const auto doc = nlohmann::json::parse(read_file_bytes(report));
  EXPECT_EQ(doc["program"], "pl790-sim check");
  EXPECT_EQ(doc["exit_status"], 1);
  ASSERT_EQ(doc["runs"].size(), 1u);
  EXPECT_EQ(doc["runs"][0]["verdict"], "failed");
  EXPECT_EQ(doc["runs"][0]["replies_checked"], 2);
  ASSERT_EQ(doc["runs"][0]["differences"].size(), 1u);
  const auto& d = doc["runs"][0]["differences"][0];
  EXPECT_EQ(d["reply"], "0FF");
  EXPECT_EQ(d["expected"], "0A5");
  EXPECT_EQ(d["where"], path_ + ":" + std::to_string(line_of(tampered, "TX ? 15")));
  const std::string read = junit_as_read(junit);
  EXPECT_TRUE(read.starts_with("suite pl790-sim check run 1 1 1 0 ")) << read;
  EXPECT_NE(read.find("  replies "), std::string::npos) << read;
  // A report that cannot be written is trouble.
  EXPECT_EQ(check(run_, "check", {"--report", (dir_.path() / "no" / "r.json").string()}), 2);
  EXPECT_NE(err_.find("cannot write the report"), std::string::npos) << err_;
}

}  // namespace
}  // namespace kesta
