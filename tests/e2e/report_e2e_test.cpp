// The real kesta binary judged and reported as a lab's CI runs it: --check, --report and
// --junit on a whole unattended run, a run ended by a signal, and a report that cannot be
// written.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/junit_reader.h"
#include "support/piped_process.h"
#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

const std::string kDataDir = std::string(KESTA_SOURCE_DIR) + "/data";

std::vector<std::string> unattended(const std::filesystem::path& dir,
                                    std::vector<std::string> more = {}) {
  std::vector<std::string> args = {KESTA_BINARY,
                                   "--simulate",
                                   "--cts",
                                   "yes",
                                   "--auto=0",
                                   "--range",
                                   "0,1",
                                   "--scroll-seconds",
                                   "1",
                                   "--report",
                                   (dir / "report.json").string()};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

nlohmann::json report_in(const std::filesystem::path& dir) {
  const std::string text = read_file_bytes(dir / "report.json");
  return nlohmann::json::parse(text, nullptr, false);
}

TEST(ReportEndToEndTest, AWholeCheckedRunPassesInTheReportAndTheJunitFile) {
  const ScratchDirectory dir("kesta_report");
  ASSERT_FALSE(dir.path().empty());
  PipedProcess kesta(
      unattended(dir.path(), {"--check", "--junit", (dir.path() / "junit.xml").string()}),
      kDataDir);
  const auto status = kesta.wait_exit(240s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0) << kesta.err();
  EXPECT_NE(kesta.err().find("; 40 replies checked, 0 differed; exit status 0\n"),
            std::string::npos)
      << kesta.err();
  const nlohmann::json doc = report_in(dir.path());
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc["program"], "kesta");
  EXPECT_EQ(doc["port"], "simulated");
  EXPECT_EQ(doc["answers"]["cts"], "yes");
  EXPECT_EQ(doc["exit_status"], 0);
  ASSERT_EQ(doc["runs"].size(), 1u);
  const auto& run = doc["runs"][0];
  EXPECT_EQ(run["verdict"], "passed");
  EXPECT_EQ(run["replies_checked"], 40);
  EXPECT_EQ(run["bytes_lost"], 0);
  EXPECT_EQ(run["sections"].size(), 8u);
  EXPECT_GT(run["duration_s"].get<double>(), 10.0);
  EXPECT_EQ(run["start"].get<std::string>().size(), 20u);  // 2027-01-04T03:00:00Z
  const std::string junit = junit_as_read((dir.path() / "junit.xml").string());
  EXPECT_TRUE(junit.starts_with("suite kesta run 1 8 0 0 ")) << junit;
  EXPECT_NE(junit.find("  scroll and wrap test "), std::string::npos) << junit;
  EXPECT_EQ(junit.find("Failure"), std::string::npos) << junit;
  // Nothing is left of the temporary files the reports were written through.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

TEST(ReportEndToEndTest, ARunEndedByASignalIsReportedAsSuch) {
  struct Case {
    int signal;
    int status;
    const char* ended;
  };
  const Case cases[] = {{SIGTERM, 143, "signal 15 (SIGTERM)"}, {SIGINT, 130, "Ctrl+C"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ended);
    const ScratchDirectory dir("kesta_report_signal");
    PipedProcess kesta(unattended(dir.path()), kDataDir);
    // The first prompt's screen: the run is under way.
    ASSERT_TRUE(kesta.wait_for_output("End of LCD1", 60s)) << kesta.err();
    kesta.send_signal(c.signal);
    const auto status = kesta.wait_exit(60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, c.status) << kesta.err();
    const nlohmann::json doc = report_in(dir.path());
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["exit_status"], c.status);
    EXPECT_EQ(doc["ended"], c.ended);
    ASSERT_EQ(doc["runs"].size(), 1u);
    EXPECT_EQ(doc["runs"][0]["verdict"], "interrupted");
  }
}

TEST(ReportEndToEndTest, AReportThatCannotBeWrittenRefusesTheStart) {
  const ScratchDirectory dir("kesta_report_refused");
  PipedProcess kesta(unattended(dir.path() / "missing"), kDataDir);
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(kesta.err().find("kesta: cannot write the report"), std::string::npos) << kesta.err();
  EXPECT_EQ(kesta.out(), "");
}

// A report named as the trace, the film or the other report would take that file's place at
// the end of the run: refused before anything is opened, and the file is left as it was.
TEST(ReportEndToEndTest, AReportThatIsAnotherOutputRefusesTheStart) {
  const ScratchDirectory dir("kesta_report_clash");
  const std::string report = (dir.path() / "report.json").string();
  const std::string other = (dir.path() / "sub" / ".." / "report.json").string();
  std::filesystem::create_directory(dir.path() / "sub");
  const struct {
    std::vector<std::string> more;
    const char* said;
  } cases[] = {
      {{"--trace", other}, "--report and --trace name the same file"},
      {{"--lcd-gif", other}, "--report and --lcd-gif name the same file"},
      {{"--junit", other}, "--report and --junit name the same file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    std::ofstream(report, std::ios::binary) << "kept";
    PipedProcess kesta(unattended(dir.path(), c.more), kDataDir);
    const auto status = kesta.wait_exit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 2);
    EXPECT_NE(kesta.err().find(std::string("kesta: ") + c.said), std::string::npos) << kesta.err();
    EXPECT_EQ(read_file_bytes(report), "kept");
  }
}

}  // namespace
}  // namespace kesta
