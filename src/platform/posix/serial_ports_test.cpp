/*
 * Runs the port listing and the holder search on made-up directory trees in place of the machine's
 * own /dev, /sys and /proc. The fixture builds the device and sysfs tree for the listing tests,
 * which pass its root to `list_serial_ports`. The holder tests lay out process directories with
 * `comm`, `fd` links and, for ptys, `fdinfo`, then pass that tree to `port_holders` and check the
 * text made from the result. Many links point at nothing, since the code under test reads a link's
 * text and does not follow it.
 */
#include "platform/posix/serial_ports.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

// A /dev and a /sys of a machine with a USB adapter (and its by-id link), a modem, a 16550A at
// ttyS0, the 8250 placeholders, and a port that sysfs knows through its device only.
class SerialPortsTest : public testing::Test {
 protected:
  SerialPortsTest() {
    fs::create_directories(root() / "dev/serial/by-id");
    // ttyUSB10 is there to test the number order against ttyUSB2; tty0, ttyprintk and console
    // match none of the listed prefixes.
    for (const char* name : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2",
                             "ttyS3", "ttyS4", "tty0", "ttyprintk", "console"}) {
      std::ofstream(root() / "dev" / name);
    }
    // The listing joins this text to /dev/serial/by-id and normalises it, so the expected target
    // is /dev/ttyUSB0, with no scratch path in it.
    fs::create_symlink("../../ttyUSB0", root() / "dev/serial/by-id/usb-FTDI_FT232R_A50-if00-port0");
    const fs::path tty = root() / "sys/class/tty";
    fs::create_directories(tty / "ttyUSB0/device");
    fs::create_symlink("../../../bus/usb-serial/drivers/ftdi_sio", tty / "ttyUSB0/device/driver");
    fs::create_directories(tty / "ttyACM0/device");
    fs::create_symlink("../../../bus/usb/drivers/cdc_acm", tty / "ttyACM0/device/driver");
    // Type 4 is looked up as "16550A UART"; type 0 means no UART, so ttyS1 is left out.
    for (const auto& [name, type] : {std::pair{"ttyS0", "4"}, std::pair{"ttyS1", "0"}}) {
      fs::create_directories(tty / name);
      std::ofstream(tty / name / "type") << type << "\n";
    }
    fs::create_directories(tty / "ttyS2");
    // With no type file, the last part of the device link decides: serial8250 drops ttyS2, while
    // 00:05 keeps ttyS3 under the plain name "UART".
    fs::create_symlink("../../devices/platform/serial8250", tty / "ttyS2/device");
    fs::create_directories(tty / "ttyS3");
    fs::create_symlink("../../devices/pnp0/00:05", tty / "ttyS3/device");
    // ttyS4 has no sysfs entry, and the file in /dev is no tty to ask.
  }
  const fs::path& root() const { return scratch_.path(); }

 private:
  // Initialised before the constructor body, which already needs `root()`. GoogleTest makes a new
  // fixture for each test, so one test may delete parts of the tree.
  ScratchDirectory scratch_{"kesta_ports"};
};

TEST_F(SerialPortsTest, ListsByIdLinksThenUsbAndAcmDevicesThenTheTtySPortsWithAUart) {
  const std::vector<SerialPortEntry> ports = list_serial_ports(root());
  std::vector<std::string> listed;
  for (const SerialPortEntry& p : ports) {
    listed.push_back(p.path + "|" + p.target + "|" + p.description);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "/dev/serial/by-id/usb-FTDI_FT232R_A50-if00-port0|/dev/ttyUSB0|",
                        "/dev/ttyUSB0||ftdi_sio",
                        "/dev/ttyUSB2||",
                        "/dev/ttyUSB10||",
                        "/dev/ttyACM0||cdc_acm",
                        "/dev/ttyS0||16550A UART",
                        "/dev/ttyS3||UART",
                    }));
}

TEST_F(SerialPortsTest, AMachineWithoutSerialDevicesSaysSo) {
  // A missing directory must give an empty list, not an exception.
  fs::remove_all(root() / "dev");
  EXPECT_TRUE(list_serial_ports(root()).empty());
  EXPECT_TRUE(format_serial_ports({}).starts_with("No serial devices"));
}

TEST(SerialPortsFormatTest, OneDeviceALineWithTheDescriptionsInAColumn) {
  // The column starts two past the longest path: 23 + 2 = 25 characters. Targets don't count
  // towards the width.
  EXPECT_EQ(format_serial_ports({{"/dev/serial/by-id/usb-X", "/dev/ttyUSB0", ""},
                                 {"/dev/ttyUSB0", "", "ftdi_sio"},
                                 {"/dev/ttyS0", "", "16550A UART"}}),
            "/dev/serial/by-id/usb-X -> /dev/ttyUSB0\n"
            "/dev/ttyUSB0             ftdi_sio\n"
            "/dev/ttyS0               16550A UART\n");
}

TEST(PortHoldersTest, TheProcessesWithTheDeviceOpenBarOurselves) {
  const ScratchDirectory scratch("kesta_holders");
  const fs::path device = scratch.path() / "ttyUSB0";
  std::ofstream(device) << "";
  const fs::path proc = scratch.path() / "proc";
  const auto process = [&](const char* pid, const char* comm, const fs::path& open) {
    fs::create_directories(proc / pid / "fd");
    std::ofstream(proc / pid / "comm") << comm << "\n";
    // The link's text is compared with the canonical device path, so the scratch path must itself
    // be free of symlinks for a match.
    fs::create_symlink(open, proc / pid / "fd" / "3");
  };
  process("100", "minicom", device);
  process("200", "bash", "/dev/null");
  process("300", "kesta", device);  // ourselves
  process("400", "screen", device);
  // A name that is not all digits has to be skipped before it is converted to a pid.
  fs::create_directories(proc / "self" / "fd");
  const std::vector<PortHolder> holders = port_holders(device, proc, 300);
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0].pid, 100);
  EXPECT_EQ(holders[0].command, "minicom");
  EXPECT_EQ(holders[1].pid, 400);
  EXPECT_EQ(holders[1].command, "screen");
}

// pl790-sim keeps its pty's slave open beside the master: it is what the port leads to, not a
// program to end. A shell on another pty holds a master too, of another number.
TEST(PortHoldersTest, TheProgramServingAPtyIsToldApartFromTheOneHoldingIt) {
  const ScratchDirectory scratch("kesta_holders");
  // Only the last two parts, pts/7, make this a pty with number 7, so a scratch path serves as
  // well.
  const fs::path device = scratch.path() / "dev" / "pts" / "7";
  fs::create_directories(device.parent_path());
  std::ofstream(device) << "";
  const fs::path proc = scratch.path() / "proc";
  const auto process = [&](const char* pid, const char* comm) {
    fs::create_directories(proc / pid / "fd");
    fs::create_directories(proc / pid / "fdinfo");
    std::ofstream(proc / pid / "comm") << comm << "\n";
  };
  // The `fd` link and the `fdinfo` file share a descriptor number, which is how the master's
  // tty-index is found.
  const auto opens = [&](const char* pid, const char* fd, const fs::path& what,
                         const char* fdinfo) {
    fs::create_symlink(what, proc / pid / "fd" / fd);
    std::ofstream(proc / pid / "fdinfo" / fd) << fdinfo;
  };
  process("500", "pl790-sim");
  opens("500", "3", "/dev/ptmx", "pos:\t0\nflags:\t02\nmnt_id:\t28\nino:\t85\ntty-index:\t7\n");
  // Having the slave open as well does not make it a plain holder: the open master alone sets
  // `serves`.
  opens("500", "4", device, "pos:\t0\n");
  process("600", "kesta");
  opens("600", "3", device, "pos:\t0\n");
  process("700", "bash");
  // Numbers are compared whole, so 17 does not match 7 and bash is not reported.
  opens("700", "0", "/dev/ptmx", "tty-index:\t17\n");

  std::vector<PortHolder> holders = port_holders(device, proc);
  ASSERT_EQ(holders.size(), 2u);
  EXPECT_EQ(holders[0].command, "pl790-sim");
  EXPECT_TRUE(holders[0].serves);
  EXPECT_EQ(holders[1].command, "kesta");
  EXPECT_FALSE(holders[1].serves);
  EXPECT_EQ(port_held_text("/dev/pts/7", holders),
            "/dev/pts/7 is held by another program: kesta (pid 600)");
  // The holder out of sight: the server is named, as what it is.
  holders.pop_back();
  EXPECT_EQ(port_held_text("/dev/pts/7", holders),
            "/dev/pts/7 is held by another program; pl790-sim (pid 500) only serves it");
  EXPECT_EQ(port_held_text("/dev/ttyUSB0", {}), "/dev/ttyUSB0 is held by another program");
  // `serves` is left at its default, false, so both count as holders.
  EXPECT_EQ(port_held_text("/dev/ttyUSB0", {{100, "minicom"}, {400, "screen"}}),
            "/dev/ttyUSB0 is held by another program: minicom (pid 100), screen (pid 400)");
  // A device that is not a pty has no master to serve it.
  const fs::path usb = scratch.path() / "dev" / "7";
  std::ofstream(usb) << "";
  // The parent directory is dev, not pts, so the pty number is empty and process 500's master with
  // index 7 is not matched.
  EXPECT_TRUE(port_holders(usb, proc).empty());
}

}  // namespace
}  // namespace kesta
