// The waveform of a trace, `pl790-sim decode --vcd`, read back by sigrok-cli and its UART
// decoder, which are not ours: the bytes on TX and RX, in order, each starting where the wire
// puts it, and CTS low only while the host holds back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/run_program.h"
#include "support/scratch.h"

#ifdef PL790_SIM_BINARY

namespace kesta {
namespace {

namespace fs = std::filesystem;

// The dump starts a millisecond before the link opened.
constexpr long long kLeadInUs = 1000;
// 10 bits at 9600 bit/s, in nanoseconds.
constexpr double kByteNs = 10.0 / 9600 * 1e9;

struct Decoded {
  long long start_us = 0;  // the start bit's first sample, from the link's opening
  int byte = 0;
};

// What sigrok's UART decoder finds on `wire` of the dump.
std::vector<Decoded> uart_bytes(const fs::path& vcd, const std::string& wire) {
  const ProgramRun run = run_program({"/usr/bin/sigrok-cli", "-I", "vcd", "-i", vcd.string(), "-P",
                                      "uart:rx=" + wire + ":baudrate=9600", "-A",
                                      "uart=rx-start:rx-data", "--protocol-decoder-samplenum"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Decoded> bytes;
  std::istringstream out(run.out);
  long long start = -1;
  for (std::string line; std::getline(out, line);) {
    // "1000-1105 uart-1: Start bit", then "1104-1938 uart-1: 41".
    const long long first = std::stoll(line.substr(0, line.find('-')));
    const std::string what = line.substr(line.find(": ") + 2);
    if (what == "Start bit") {
      start = first;
    } else if (start >= 0) {
      bytes.push_back({start - kLeadInUs, std::stoi(what, nullptr, 16)});
      start = -1;
    }
  }
  return bytes;
}

// Sent bytes leave from their line's stamp, back to back behind those still on the wire;
// received ones end at theirs, the first byte of a line arriving at its stamp.
struct Expected {
  std::vector<Decoded> tx, rx;
};
Expected expected_wire(const std::vector<std::tuple<double, bool, std::string>>& lines) {
  Expected e;
  double tx_free = 0, rx_free = 0;
  for (const auto& [at_s, sent, bytes] : lines) {
    const double at = at_s * 1e9;
    double t = sent ? std::max(at, tx_free) : std::max(at - kByteNs, rx_free);
    for (unsigned char c : bytes) {
      (sent ? e.tx : e.rx).push_back({static_cast<long long>(t / 1000), c});
      t += kByteNs;
    }
    (sent ? tx_free : rx_free) = t;
  }
  return e;
}

void expect_bytes(const std::vector<Decoded>& decoded, const std::vector<Decoded>& expected,
                  const char* wire) {
  ASSERT_EQ(decoded.size(), expected.size()) << wire;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].byte, expected[i].byte) << wire << " byte " << i;
    // The dump's microsecond steps round the start, by under a microsecond.
    EXPECT_NEAR(decoded[i].start_us, expected[i].start_us, 1) << wire << " byte " << i;
  }
}

class WaveformEndToEndTest : public testing::Test {
 protected:
  ProgramRun decode(const std::string& trace) {
    std::ofstream(dir_ / "trace.txt") << trace;
    return run_program({PL790_SIM_BINARY, "decode", "--vcd", (dir_ / "line.vcd").string(),
                        (dir_ / "trace.txt").string()});
  }
  const ScratchDirectory scratch_{"waveform_e2e"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(WaveformEndToEndTest, EveryByteOnItsWireInOrderWhereTheWirePutsIt) {
  const ProgramRun run = decode(
      "# kesta 0.4.0 simulated 9600 8N1 cts=no time=us 2026-12-24T09:00:00Z\n"
      "0.000000 TX A\\x00\\xff\n"
      "0.001000 TX B\n"  // sent while A's bytes still leave: it waits behind them
      "0.100000 RX 0BF\\x0d\n"
      "0.200000 TX \\\\U\\x80\n"
      "0.200500 RX 1\n"
      "1.000000 END 0\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const Expected e = expected_wire({{0.0, true, std::string("A\0\xff", 3)},
                                    {0.001, true, "B"},
                                    {0.1, false, "0BF\r"},
                                    {0.2, true, "\\U\x80"},
                                    {0.2005, false, "1"}});
  expect_bytes(uart_bytes(dir_ / "line.vcd", "TX"), e.tx, "TX");
  expect_bytes(uart_bytes(dir_ / "line.vcd", "RX"), e.rx, "RX");
}

// The dump's changes on one wire as sigrok reads them and writes them out again as a dump of
// its own ("#TIME 0! 1#" lines): time in microseconds from the link's opening, level.
std::map<long long, bool> levels(const fs::path& vcd, const std::string& wire) {
  const ProgramRun run =
      run_program({"/usr/bin/sigrok-cli", "-I", "vcd", "-i", vcd.string(), "-O", "vcd"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::map<long long, bool> changes;
  std::istringstream out(run.out);
  std::string id;
  for (std::string line; std::getline(out, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "$var") {
      std::string type, size, code, name;
      words >> type >> size >> code >> name;
      if (name == wire) id = code;
    }
    if (first.empty() || first[0] != '#' || id.empty()) continue;
    const long long now = std::stoll(first.substr(1)) - kLeadInUs;
    for (std::string value; words >> value;) {
      if (value.substr(1) == id) changes[now] = value[0] == '1';
    }
  }
  return changes;
}

TEST_F(WaveformEndToEndTest, WithCtsUsedTheHostSendsOnlyWhileCtsIsHigh) {
  // Text that scrolls faster than the controller keeps up with: it holds the host back.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += static_cast<char>('A' + i % 26);
  const ProgramRun run = decode(
      "# kesta 0.4.0 simulated 9600 8N1 cts=yes time=us 2026-12-24T09:00:00Z\n"
      "0.000000 TX \\x03\\x0d\n"
      "0.000000 TX M 0,07h\\x0d\n"
      "0.000000 TX \\x04\n"
      "0.000000 TX " +
      text + "\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Decoded> tx = uart_bytes(dir_ / "line.vcd", "TX");
  std::string sent;
  for (const Decoded& d : tx) sent += static_cast<char>(d.byte);
  EXPECT_EQ(sent, "\x03\rM 0,07h\r\x04" + text);
  const std::map<long long, bool> cts = levels(dir_ / "line.vcd", "CTS");
  int falls = 0;
  for (const auto& [at, high] : cts) falls += high ? 0 : 1;
  EXPECT_GE(falls, 1);
  for (const Decoded& d : tx) {
    const auto change = cts.upper_bound(d.start_us);
    ASSERT_NE(change, cts.begin());
    EXPECT_TRUE(std::prev(change)->second) << "a byte left at " << d.start_us << " us with CTS low";
  }
}

TEST_F(WaveformEndToEndTest, WithoutCtsThereIsNoCtsWire) {
  const ProgramRun run = decode(
      "# kesta 0.4.0 simulated 9600 8N1 cts=no time=us 2026-12-24T09:00:00Z\n"
      "0.000000 TX I 0\\x0d\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const ProgramRun show = run_program(
      {"/usr/bin/sigrok-cli", "-I", "vcd", "-i", (dir_ / "line.vcd").string(), "--show"});
  EXPECT_NE(show.out.find("- TX: logic"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("- RX: logic"), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find("CTS"), std::string::npos) << show.out;
}

}  // namespace
}  // namespace kesta

#endif  // PL790_SIM_BINARY
