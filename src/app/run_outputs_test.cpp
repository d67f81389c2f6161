/*
 * Checks the three results of opening a trace: an object, a message, or null when none is asked
 * for. The port cases write a real trace into a scratch directory and read its header back. The
 * refusal case uses a pseudo-terminal, so that the trace path names a real terminal device.
 */
#include "app/run_outputs.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <sstream>

#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

struct PortCase {
  const char* name;
  bool simulate;
  const char* header_port;  // the header's field after the version
};

class TraceOutputPortTest : public testing::TestWithParam<PortCase> {};

TEST_P(TraceOutputPortTest, TheHeaderNamesTheSerialDeviceOrTheSimulatedLine) {
  ScratchDirectory scratch("kesta_trace_output");
  Options options;
  options.port = "/dev/ttyUSB7";
  options.simulate = GetParam().simulate;
  options.trace_file = (scratch.path() / "run.trace").string();
  {
    // The inner block destroys the trace before the file is read back, so the header is read from
    // a finished file.
    auto opened = TraceOutput::open(options);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TraceOutput>>(opened));
    auto& trace = std::get<std::unique_ptr<TraceOutput>>(opened);
    ASSERT_NE(trace, nullptr);
    trace->writer().on_open(Instant(0), kOpenStringCts);
    EXPECT_FALSE(trace->report_lost(stderr));
  }
  // The header splits at white space into four fields, such as "#", "kesta", the version and
  // "simulated". The version is read only to step past it, so a new release does not break the
  // test.
  std::istringstream header(read_file_bytes(*options.trace_file));
  std::string hash, program, version, port;
  header >> hash >> program >> version >> port;
  EXPECT_EQ(hash + " " + program, "# kesta");
  EXPECT_EQ(port, GetParam().header_port);
}

INSTANTIATE_TEST_SUITE_P(Runs, TraceOutputPortTest,
                         testing::Values(PortCase{"Device", false, "/dev/ttyUSB7"},
                                         PortCase{"Simulated", true, "simulated"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A simulated run does not open --port, so a trace there is not onto the line it records.
TEST(TraceOutputTest, OnlyARunThatOpensThePortRefusesATraceOntoIt) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  Options options;
  options.port = name;
  // Port and trace file are the same path here; only the simulate flag set further down changes
  // the outcome.
  options.trace_file = name;
  const auto refused = TraceOutput::open(options);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused),
            std::string("cannot write the trace file: ") + name + " is the serial device itself");
  options.simulate = true;
  const auto kept = TraceOutput::open(options);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TraceOutput>>(kept));
  EXPECT_NE(std::get<std::unique_ptr<TraceOutput>>(kept), nullptr);
  ::close(slave);
  ::close(master);
}

TEST(TraceOutputTest, WithoutATraceFileThereIsNoTrace) {
  const auto opened = TraceOutput::open(Options{});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<TraceOutput>>(opened));
  // The variant holds the pointer alternative with null in it, so a caller must test for the
  // message first and then for null.
  EXPECT_EQ(std::get<std::unique_ptr<TraceOutput>>(opened), nullptr);
}

}  // namespace
}  // namespace kesta
