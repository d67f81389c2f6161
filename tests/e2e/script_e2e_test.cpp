// kesta --script and pl790-sim decode --script as the user runs them: the real binaries, the
// simulated PL790 in real time, the bytes and waits read back from the trace.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>

#include "sim/trace/trace_file.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "testing/sim/whole_trace.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<pl790::TraceRecord> sent(const fs::path& trace_path) {
  auto trace = pl790::parse_trace(read_file_bytes(trace_path));
  if (auto* e = std::get_if<pl790::TraceError>(&trace)) {
    ADD_FAILURE() << trace_path << ":" << e->line << ": " << e->message;
    return {};
  }
  std::vector<pl790::TraceRecord> tx;
  for (const pl790::TraceRecord& r : std::get<pl790::Trace>(trace).records) {
    if (r.direction == pl790::TraceRecord::Direction::kTx) tx.push_back(r);
  }
  return tx;
}

std::vector<std::string> bytes_of(const std::vector<pl790::TraceRecord>& records) {
  std::vector<std::string> bytes;
  for (const auto& r : records) bytes.push_back(r.bytes);
  return bytes;
}

// Every kind of command, with a register read in command mode.
constexpr char kEveryKind[] =
    "# each kind once\n"
    "ETX\n"
    "line I 0\n"
    "wait 50\n"
    "line \\x03\n"
    "read 1\n"
    "line B 10,60,230,5\n"
    "wait 0.3s\n"
    "EOT\n"
    "text  two words\\x20\n"
    "line\n"
    "SO\n"
    "text \\\\\n"
    "SI\n";

ProgramRun kesta(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), KESTA_BINARY);
  return run_program(ProgramToRun{args, dir.string(), {}, ""});
}

// The run of kEveryKind: its reply printed, its bytes in order and its waits, from the trace.
void expect_every_kind(const ProgramRun& run, const fs::path& trace) {
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Contents of Register  1   = 080  =  1000 0000\n");
  const auto tx = sent(trace);
  const std::vector<std::string> expected = {
      "\x03", "I 0\r", "\x03\r", "? 1 \r", "B 10,60,230,5\r", "\x04", " two words ",
      "\r",   "\x0e",  "\\",     "\x0f"};
  // Bytes and texts that no wait separated may share a TX line; a line holds whole sends, and a
  // command line stands alone. `line[i]`: the line that expected send i went out on.
  std::vector<std::size_t> line;
  std::string rest;
  for (std::size_t i = 0, k = 0; i < expected.size(); ++i) {
    if (rest.empty()) {
      ASSERT_LT(k, tx.size()) << "fewer sends than the script's";
      rest = tx[k++].bytes;
    }
    ASSERT_TRUE(rest.starts_with(expected[i])) << i << ": " << rest;
    EXPECT_TRUE(!expected[i].ends_with('\r') || rest == expected[i]) << i << ": " << rest;
    rest.erase(0, expected[i].size());
    line.push_back(k - 1);
    if (i + 1 == expected.size()) {
      EXPECT_TRUE(rest.empty()) << rest;
      EXPECT_EQ(k, tx.size()) << "more sends than the script's";
    }
  }
  // Half a second after "I 0", 0.3 s after the box (a busy machine may add to the waits,
  // never take away), and no wait made where the script has none.
  EXPECT_GE(tx[line[2]].at - tx[line[1]].at, 500 * pl790::kMillisecond);
  EXPECT_GE(tx[line[5]].at - tx[line[4]].at, 300 * pl790::kMillisecond);
  EXPECT_LT(tx[line[3]].at - tx[line[2]].at, 300 * pl790::kMillisecond);
  // The closing line last, after the last send, with the program's status.
  const auto whole = pl790::parse_trace(read_file_bytes(trace));
  ASSERT_TRUE(std::holds_alternative<pl790::Trace>(whole));
  const pl790::TraceRecord& last = std::get<pl790::Trace>(whole).records.back();
  EXPECT_EQ(last.direction, pl790::TraceRecord::Direction::kEnd);
  EXPECT_EQ(last.status, 0);
  EXPECT_GE(last.at, tx.back().at);
}

TEST(ScriptE2eTest, EachKindOfCommandGoesOutAsWrittenWithItsWaits) {
  ScratchDirectory dir;
  write_text(dir.path() / "every.kes", kEveryKind);
  const ProgramRun run = kesta(dir.path(), {"--simulate", "--cts", "yes", "--script", "every.kes",
                                            "--trace", "t.txt", "--lcd-png", "."});
  expect_every_kind(run, dir.path() / "t.txt");
  EXPECT_TRUE(fs::exists(dir.path() / "end.png"));
}

TEST(ScriptE2eTest, AScriptDrivesPl790SimOnItsPtyThroughTheRealSerialCode) {
  ScratchDirectory dir;
  write_text(dir.path() / "every.kes", kEveryKind);
  const fs::path link = dir.path() / "pl790";
  PtySession::Options sim_options;
  sim_options.argv = {PL790_SIM_BINARY, "--no-display", "--link", link.string()};
  PtySession sim(sim_options);
  ASSERT_TRUE(sim.wait_until([&] { return fs::exists(link); })) << sim.screen_text();
  const ProgramRun run = kesta(
      dir.path(), {link.string(), "--cts", "yes", "--script", "every.kes", "--trace", "t.txt"});
  expect_every_kind(run, dir.path() / "t.txt");
  sim.send_signal(SIGTERM);
  EXPECT_TRUE(sim.wait_exit().has_value());
}

TEST(ScriptE2eTest, AWrongScriptSendsNothingAndSaysWhere) {
  ScratchDirectory dir;
  write_text(dir.path() / "bad.kes", "line I 0\nwait 66\nline ok\ntext a\\q\n");
  const ProgramRun run =
      kesta(dir.path(), {"--simulate", "--script", "bad.kes", "--trace", "t.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.substr(0, 19), "kesta: bad.kes:4:7:") << run.err;
  EXPECT_FALSE(fs::exists(dir.path() / "t.txt"));
}

// Recorded plain and compressed (FILE.gz), which every reader reads as it stands.
TEST(ScriptE2eTest, ARecordedRunDecodedAsAScriptPlaysBackTheSameBytesAndPicture) {
  for (const std::string first : {"first.txt", "first.txt.gz"}) {
    SCOPED_TRACE(first);
    ScratchDirectory dir;
    write_text(dir.path() / "every.kes", kEveryKind);
    fs::create_directory(dir.path() / "first");
    fs::create_directory(dir.path() / "again");
    ASSERT_EQ(kesta(dir.path(), {"--simulate", "--cts", "no", "--script", "every.kes", "--trace",
                                 first, "--lcd-png", "first"})
                  .status,
              0);
    const ProgramRun decoded = run_program(
        ProgramToRun{{PL790_SIM_BINARY, "decode", "--script", first}, dir.path().string(), {}, ""});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // The idle time after "I 0" comes back as a wait of at least the script's 50 hundredths: a
    // real run may be a little late on a busy machine, never early.
    std::smatch wait;
    ASSERT_TRUE(std::regex_search(decoded.out, wait, std::regex("\nline I 0\nwait ([0-9]+)\n")))
        << decoded.out;
    EXPECT_GE(std::stoi(wait.str(1)), 50) << decoded.out;
    EXPECT_LT(std::stoi(wait.str(1)), 100) << decoded.out;
    EXPECT_NE(decoded.out.find("\nread 1\n"), std::string::npos) << decoded.out;
    write_text(dir.path() / "again.kes", decoded.out);
    const ProgramRun again =
        kesta(dir.path(), {"--simulate", "--cts", "no", "--script", "again.kes", "--trace",
                           "again.txt", "--lcd-png", "again"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(bytes_of(sent(dir.path() / "again.txt")), bytes_of(sent(dir.path() / first)));
    const std::string picture = read_file_bytes(dir.path() / "first" / "end.png");
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(read_file_bytes(dir.path() / "again" / "end.png"), picture);
    // gzip itself reads the compressed one, its end written.
    if (first.ends_with(".gz")) {
      EXPECT_EQ(shell_status("gzip -t '" + (dir.path() / first).string() + "'"), 0);
    }
  }
}

}  // namespace
}  // namespace kesta
