#include "platform/posix/serial_device_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/posix_clock.h"
#include "support/scratch.h"
#include "testing/virtual/virtual_clock.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// What a pty (no modem lines) may hold beyond the device's own ring, and what is left of it
// when the device asks for a refill.
constexpr int kLead = static_cast<int>(kPacedLead);
constexpr int kKeep = kLead / 4;

// Sleeps on the real clock until `when` has passed.
void sleep_past(Instant when) {
  PosixClock clock;
  while (clock.now() < when) clock.sleep_until(when, {});
}

// One write of `text` as the link makes it.
void write_text(SerialDevice& device, std::string_view text) {
  device.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A pty stands in for the port: the device opens the slave, the test plays the far end on the
// master. Waits are for bytes to cross the pty, bounded only to turn a hang into a failure.
class PosixSerialDeviceTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  // Bytes that reach the far end, up to `count` of them.
  std::string read_master(std::size_t count) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + seconds(10);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10'000) <= 0) break;
      char buffer[256];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Bytes the device reads, up to `count` of them.
  static std::vector<ReceivedByte> read_device(PosixSerialDevice& device, std::size_t count) {
    PosixClock clock;
    std::vector<ReceivedByte> got;
    const Instant deadline = clock.now() + seconds(10);
    while (got.size() < count && clock.now() < deadline) {
      if (auto byte = device.read()) {
        got.push_back(*byte);
        continue;
      }
      const int fds[] = {device.input_fd()};
      clock.sleep_until(deadline, fds);
    }
    return got;
  }

  // Sleeps until the device says its output has left, waking only when it asks to. Returns
  // how many wake-ups that took, or -1 if it asked for none while not drained.
  static int wait_until_drained(PosixSerialDevice& device) {
    int wakes = 0;
    while (!device.output_drained() && wakes < 10'000) {
      const Instant next = device.next_event();
      if (next == kNever) return -1;
      sleep_past(next);
      ++wakes;
    }
    return wakes;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  // What the kernel alone can show runs on the real clock; the device's pacing is its own
  // reckoning on whatever clock it is given, and is shown in virtual time.
  PosixClock real_;
  VirtualClock virtual_;
};

TEST_F(PosixSerialDeviceTest, OpenSetsRawNineSixHundredEightNOneWithoutFlowControl) {
  PosixSerialDevice device(path_, real_);
  ASSERT_EQ(device.open(), std::nullopt);
  termios tio{};
  ASSERT_EQ(tcgetattr(slave_, &tio), 0);
  EXPECT_EQ(cfgetispeed(&tio), B9600);
  EXPECT_EQ(cfgetospeed(&tio), B9600);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

TEST_F(PosixSerialDeviceTest, BytesCrossUnchangedInBothDirections) {
  PosixSerialDevice device(path_, real_);
  ASSERT_EQ(device.open(), std::nullopt);
  // Carriage return, line feed, XON, XOFF, ^C, ^Z, NUL and 0xFF must all pass untouched.
  const std::string out = std::string("B 10,60\r\n\x11\x13\x03\x1a", 13) + '\0' + "\xff";
  ASSERT_GE(device.room(), out.size());
  write_text(device, out);
  EXPECT_EQ(read_master(out.size()), out);

  const std::string in = std::string("3F,00\r\n\x11\x13", 9) + '\0' + "\x80";
  ASSERT_EQ(write(master_, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  const std::vector<ReceivedByte> got = read_device(device, in.size());
  ASSERT_EQ(got.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(got[i].byte, static_cast<std::uint8_t>(in[i])) << i;
    EXPECT_FALSE(got[i].line_error) << i;  // a pty keeps no error counters
  }
  EXPECT_EQ(device.read(), std::nullopt);
  EXPECT_GE(wait_until_drained(device), 0);
  EXPECT_TRUE(device.output_drained());
  EXPECT_EQ(device.next_event(), kNever);
}

TEST_F(PosixSerialDeviceTest, APtyHasNoModemLinesSoTheyReadHigh) {
  // Nothing shows what the open set DTR and RTS to: a pty keeps no modem bits to read back.
  // What can be seen is that setting them neither fails the device nor changes what it reads.
  int bits = 0;
  ASSERT_NE(ioctl(slave_, TIOCMGET, &bits), 0);
  EXPECT_EQ(errno, ENOTTY);
  PosixSerialDevice device(path_, real_);
  ASSERT_EQ(device.open(), std::nullopt);
  EXPECT_TRUE(device.cts());
  EXPECT_FALSE(device.lost());
  write_text(device, "x");
  EXPECT_EQ(read_master(1), "x");
}

TEST_F(PosixSerialDeviceTest, ASecondOpenIsRefusedUntilTheFirstCloses) {
  PosixSerialDevice first(path_, real_);
  ASSERT_EQ(first.open(), std::nullopt);
  PosixSerialDevice second(path_, real_);
  EXPECT_EQ(second.open(), path_ + " is held by another program");
  first.close();
  first.close();  // twice is harmless
  EXPECT_EQ(second.open(), std::nullopt);
}

TEST_F(PosixSerialDeviceTest, ARefusedOpenLeavesTheHoldersPortAsItWas) {
  // The holder locks the port but is not exclusive (as root would find it) and its line is
  // not raw; a pty has no modem bits to compare.
  ASSERT_EQ(flock(slave_, LOCK_EX | LOCK_NB), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  PosixSerialDevice device(path_, real_);
  EXPECT_EQ(device.open(), path_ + " is held by another program");
  int exclusive = -1;
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);

  // Once the holder lets go the port is ours, exclusive until we close it.
  ASSERT_EQ(flock(slave_, LOCK_UN), 0);
  ASSERT_EQ(device.open(), std::nullopt);
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  device.close();
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
}

TEST_F(PosixSerialDeviceTest, ClosingTheFarEndLosesTheDevice) {
  PosixSerialDevice device(path_, real_);
  ASSERT_EQ(device.open(), std::nullopt);
  EXPECT_FALSE(device.lost());
  close(master_);
  master_ = -1;
  EXPECT_TRUE(device.lost());
  // Standard error names the device that went.
  EXPECT_EQ(device.lost_reason().rfind(path_ + " went away", 0), 0u) << device.lost_reason();
  EXPECT_EQ(device.read(), std::nullopt);
  // Nothing waits on a line that has gone.
  EXPECT_GT(device.room(), 0u);
  write_text(device, "x");
  EXPECT_TRUE(device.output_drained());
  EXPECT_EQ(device.next_event(), kNever);
}

TEST_F(PosixSerialDeviceTest, ALostDeviceHandsOutNoDescriptorThatIsAlwaysReady) {
  // A hung-up tty polls ready for ever, so a wait on it would spin. The link reads before it
  // asks lost(), so loss may be seen either way.
  for (const bool seen_by_read : {true, false}) {
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    PosixSerialDevice device(name, real_);
    ASSERT_EQ(device.open(), std::nullopt);
    EXPECT_GE(device.input_fd(), 0);
    // Bytes on the wire when the line goes: nothing should wait for them.
    write_text(device, "xy");
    close(master);
    if (seen_by_read) {
      EXPECT_EQ(device.read(), std::nullopt);
    }
    EXPECT_TRUE(device.lost()) << seen_by_read;
    EXPECT_EQ(device.input_fd(), -1) << seen_by_read;
    EXPECT_EQ(device.next_event(), kNever) << seen_by_read;
    EXPECT_TRUE(device.output_drained()) << seen_by_read;
    device.close();
    close(slave);
  }
}

// Passes every call on to the kernel and counts them by request.
class CountingTtyControl final : public TtyControl {
 public:
  int control(int fd, unsigned long request, void* arg) override {
    ++calls_[request];
    return kernel_tty_control().control(fd, request, arg);
  }
  int calls(std::initializer_list<unsigned long> requests) const {
    int n = 0;
    for (unsigned long r : requests) {
      const auto it = calls_.find(r);
      n += it == calls_.end() ? 0 : it->second;
    }
    return n;
  }

 private:
  std::map<unsigned long, int> calls_;
};

// A USB adapter as its driver looks on a pty: modem lines that answer (all high), no line
// status, and a driver queue that holds what the test says. The rest goes to the kernel.
class AdapterTtyControl final : public TtyControl {
 public:
  int control(int fd, unsigned long request, void* arg) override {
    ++calls_[request];
    switch (request) {
      case TIOCMGET:
        *static_cast<int*>(arg) = modem_bits;
        return 0;
      case TIOCMBIS:
      case TIOCMBIC:
        return 0;
      case TIOCOUTQ:
        *static_cast<int*>(arg) = held;
        return 0;
      default:
        return kernel_tty_control().control(fd, request, arg);
    }
  }
  int calls(unsigned long request) const {
    const auto it = calls_.find(request);
    return it == calls_.end() ? 0 : it->second;
  }
  int held = 0;
  int modem_bits = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;

 private:
  std::map<unsigned long, int> calls_;
};

// A driver that takes the modes it is given but keeps a speed or a character size of its own,
// as some USB adapters do with a rate they cannot make.
class StubbornTtyControl final : public TtyControl {
 public:
  StubbornTtyControl(speed_t speed, tcflag_t size) : speed_(speed), size_(size) {}
  int control(int fd, unsigned long request, void* arg) override {
    return kernel_tty_control().control(fd, request, arg);
  }
  int get_modes(int fd, termios& modes) override {
    if (::tcgetattr(fd, &modes) != 0) return -1;
    cfsetospeed(&modes, speed_);
    modes.c_cflag = (modes.c_cflag & ~CSIZE) | size_;
    return 0;
  }

 private:
  speed_t speed_;
  tcflag_t size_;
};

struct StubbornCase {
  const char* name;
  speed_t speed;
  tcflag_t size;
};

class PosixSerialDeviceStubbornTest : public PosixSerialDeviceTest,
                                      public testing::WithParamInterface<StubbornCase> {};

TEST_P(PosixSerialDeviceStubbornTest, APortThatKeepsItsOwnModesIsRefusedAndLetGo) {
  StubbornTtyControl stubborn(GetParam().speed, GetParam().size);
  PosixSerialDevice device(path_, real_, stubborn);
  EXPECT_EQ(device.open(), path_ + " does not take 9600 bit/s, 8 data bits");
  EXPECT_LT(device.input_fd(), 0);
  // Neither the exclusive mode nor the lock outlasts the refusal.
  int exclusive = -1;
  ASSERT_EQ(ioctl(slave_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  PosixSerialDevice next(path_, real_);
  EXPECT_EQ(next.open(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PosixSerialDeviceStubbornTest,
    testing::Values(StubbornCase{"KeepsTwelveHundred", B1200, CS8},
                    StubbornCase{"KeepsSevenBits", B9600, CS7},
                    StubbornCase{"KeepsBoth", B115200, CS7}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The pacing in virtual time: the far end (the test, on the pty's master) reads at once, so
// the kernel holds nothing and the device's own reckoning is all that paces it.
TEST_F(PosixSerialDeviceTest, APtyRunsItsLeadAheadOfTheWireAndIsRefilledAQuarterBeforeItEmpties) {
  PosixSerialDevice device(path_, virtual_);
  ASSERT_EQ(device.open(), std::nullopt);
  virtual_.advance(std::chrono::seconds(3));
  const Instant start = virtual_.now();
  ASSERT_EQ(device.room(), static_cast<std::size_t>(kLead));
  write_text(device, std::string(kLead, 'a'));
  ASSERT_EQ(read_master(kLead).size(), static_cast<std::size_t>(kLead));
  EXPECT_EQ(device.room(), 0u);
  EXPECT_FALSE(device.output_drained());
  // The first look comes when a refill has room: the last quarter still on the wire.
  const Instant refill = device.next_event();
  EXPECT_EQ(refill, start + (kLead - kKeep) * kByteTime);
  // Short of it there is room, but not a refill's worth: nothing is taken yet, and the look
  // stays at the refill.
  virtual_.advance(refill - virtual_.now() - Duration(1));
  EXPECT_EQ(device.room(), 0u);
  EXPECT_EQ(device.next_event(), refill);
  virtual_.advance(Duration(1));
  EXPECT_EQ(device.room(), static_cast<std::size_t>(kLead - kKeep));
  // A refill follows the bytes still ahead back to back.
  write_text(device, std::string(kLead - kKeep, 'b'));
  ASSERT_EQ(read_master(kLead - kKeep).size(), static_cast<std::size_t>(kLead - kKeep));
  EXPECT_EQ(device.next_event(), refill + (kLead - kKeep) * kByteTime);
  // The oldest byte gone just after the refill: a byte alone is not taken for its room.
  virtual_.advance(kByteTime);
  EXPECT_EQ(device.room(), 0u);
  EXPECT_EQ(device.next_event(), refill + (kLead - kKeep) * kByteTime);
  // Written short of the lead, nothing more waits: the next look is when the last has gone.
  virtual_.advance(device.next_event() - virtual_.now());
  write_text(device, "cc");
  ASSERT_EQ(read_master(2), "cc");
  const Instant last_gone = start + (2 * kLead - kKeep + 2) * kByteTime;
  EXPECT_EQ(device.next_event(), last_gone);
  virtual_.advance(last_gone - virtual_.now() - Duration(1));
  EXPECT_FALSE(device.output_drained());
  virtual_.advance(Duration(1));
  EXPECT_TRUE(device.output_drained());
  EXPECT_EQ(device.next_event(), kNever);
}

TEST_F(PosixSerialDeviceTest, ADriverThatStillHoldsBytesHoldsTheDeviceBack) {
  // What the driver still holds at a refill counts as still ahead of the wire.
  AdapterTtyControl adapter;
  PosixSerialDevice device(path_, virtual_, adapter);
  ASSERT_EQ(device.open(), std::nullopt);
  constexpr std::size_t kUartLead = kFifoBytes;
  const std::size_t keep = refill_keep(kUartLead);
  ASSERT_EQ(device.room(), kUartLead);
  write_text(device, std::string(kUartLead, 'a'));
  const Instant refill = device.next_event();
  EXPECT_EQ(refill, (kUartLead - keep) * kByteTime);
  virtual_.advance(refill - virtual_.now());
  adapter.held = static_cast<int>(kUartLead);  // nothing has left the adapter yet
  EXPECT_EQ(device.room(), 0u);
  const Instant again = device.next_event();
  EXPECT_EQ(again, refill + (kUartLead - keep) * kByteTime);
  adapter.held = static_cast<int>(keep);  // as the reckoning says
  virtual_.advance(again - virtual_.now());
  EXPECT_EQ(device.room(), kUartLead - keep);
  // Drained only once the driver has let the last byte go as well.
  write_text(device, "z");
  virtual_.advance(std::chrono::seconds(1));
  adapter.held = 1;
  EXPECT_FALSE(device.output_drained());
  EXPECT_EQ(device.next_event(), virtual_.now() + kByteTime);
  adapter.held = 0;
  virtual_.advance(kByteTime);
  EXPECT_TRUE(device.output_drained());
  read_master(kUartLead + 1);
}

TEST_F(PosixSerialDeviceTest, OneByteDrainsOnlyAfterItsByteTime) {
  PosixSerialDevice device(path_, virtual_);
  ASSERT_EQ(device.open(), std::nullopt);
  EXPECT_TRUE(device.output_drained());
  write_text(device, "x");
  ASSERT_EQ(read_master(1), "x");
  EXPECT_FALSE(device.output_drained());
  EXPECT_EQ(device.next_event(), virtual_.now() + kByteTime);
  virtual_.advance(kByteTime - Duration(1));
  EXPECT_FALSE(device.output_drained());
  virtual_.advance(Duration(1));
  EXPECT_TRUE(device.output_drained());
  EXPECT_EQ(device.next_event(), kNever);
}

TEST_F(PosixSerialDeviceTest, AFullPtyHoldsBytesBackInsteadOfDroppingThem) {
  PosixSerialDevice device(path_, real_);
  ASSERT_EQ(device.open(), std::nullopt);
  // Another writer fills the pty, as a far end that stops reading would let it fill.
  fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
  std::size_t filler = 0;
  while (write(slave_, "-", 1) == 1 && filler < 10'000'000) ++filler;
  ASSERT_LT(filler, 10'000'000u) << "the pty never filled";
  std::string text;
  for (std::size_t i = 0; i < 60; ++i) text += static_cast<char>('a' + i % 26);
  ASSERT_GE(device.room(), text.size());
  write_text(device, text);
  const std::size_t written = text.size();
  EXPECT_FALSE(device.output_drained());
  EXPECT_NE(device.next_event(), kNever);
  // Reading makes room; each question for room hands over what was held back.
  std::string got;
  while (got.size() < filler + written) {
    device.room();
    const std::string more = read_master(1);
    if (more.empty()) break;
    got += more;
  }
  ASSERT_EQ(got.size(), filler + written);
  EXPECT_EQ(got.substr(0, filler), std::string(filler, '-'));
  for (std::size_t i = 0; i < written; ++i) {
    ASSERT_EQ(got[filler + i], static_cast<char>('a' + i % 26)) << i;
  }
  EXPECT_GE(wait_until_drained(device), 0);
  EXPECT_TRUE(device.output_drained());
}

TEST_F(PosixSerialDeviceTest, APtysMissingModemLinesAndLineStatusAreAskedOnce) {
  CountingTtyControl counted;
  PosixSerialDevice device(path_, real_, counted);
  ASSERT_EQ(device.open(), std::nullopt);
  // The open set RTS and DTR (a call the pty refuses, and one never made after it).
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(device.cts());
  write_text(device, "x");
  EXPECT_GE(wait_until_drained(device), 0);
  EXPECT_EQ(counted.calls({TIOCMGET, TIOCMBIS, TIOCMBIC}), 1);
  EXPECT_EQ(counted.calls({TIOCSERGETLSR}), 1);
  EXPECT_EQ(read_master(1), "x");
}

// 160 bytes as the link hands them over: one write of what there is room for at each look,
// and looks while the line is full, as rounds of the wait for other reasons make. Returns
// the number of refills.
int send_in_refills(PosixSerialDevice& device, VirtualClock& clock,
                    const std::function<void(std::size_t)>& far_end_reads) {
  const std::size_t total = 160;
  std::size_t sent = 0;
  int refills = 0;
  while (sent < total && refills < 100) {
    if (const std::size_t room = device.room(); room > 0) {
      const std::size_t n = std::min(room, total - sent);
      write_text(device, std::string(n, 'b'));
      far_end_reads(n);
      sent += n;
      ++refills;
    }
    for (int look = 0; look < 5; ++look) EXPECT_EQ(device.room(), 0u);
    if (sent < total) clock.advance(device.next_event() - clock.now());
  }
  EXPECT_EQ(sent, total);
  for (int look = 0; look < 5 && !device.output_drained(); ++look) {
    clock.advance(device.next_event() - clock.now());
  }
  EXPECT_TRUE(device.output_drained());
  return refills;
}

TEST_F(PosixSerialDeviceTest, APtysQueueIsNeverAskedItAlwaysReadsEmpty) {
  CountingTtyControl counted;
  PosixSerialDevice device(path_, virtual_, counted);
  ASSERT_EQ(device.open(), std::nullopt);
  const int refills = send_in_refills(device, virtual_, [this](std::size_t n) { read_master(n); });
  EXPECT_EQ(refills, 3);  // 64, then 48, then 48
  EXPECT_EQ(counted.calls({TIOCOUTQ}), 0);
  EXPECT_EQ(counted.calls({TIOCSERGETLSR}), 1);  // the open's look at the UART
  EXPECT_EQ(device.next_event(), kNever);
}

TEST_F(PosixSerialDeviceTest, AnAdaptersQueueIsAskedOnceARefillAndNeverWhileTheLineIsFull) {
  AdapterTtyControl adapter;
  PosixSerialDevice device(path_, virtual_, adapter);
  ASSERT_EQ(device.open(), std::nullopt);
  // Idle: nothing to send, nothing on its way.
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(device.output_drained());
    EXPECT_EQ(device.next_event(), kNever);
  }
  EXPECT_EQ(adapter.calls(TIOCOUTQ), 0);
  const int refills = send_in_refills(device, virtual_, [this](std::size_t n) { read_master(n); });
  EXPECT_EQ(refills, 1 + (160 - 16 + 11) / 12);  // 16, then twelve at a time
  // One question a refill, one at the end that says the last byte has gone; none after.
  EXPECT_EQ(adapter.calls(TIOCOUTQ), refills + 1);
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(device.output_drained());
    EXPECT_EQ(device.next_event(), kNever);
  }
  EXPECT_EQ(adapter.calls(TIOCOUTQ), refills + 1);
}

TEST_F(PosixSerialDeviceTest, AskingForTheNextEventAsksTheKernelNothing) {
  // The wait asks every round; the kernel is asked only where the line is looked at.
  AdapterTtyControl adapter;
  PosixSerialDevice device(path_, virtual_, adapter);
  ASSERT_EQ(device.open(), std::nullopt);
  write_text(device, "z");
  read_master(1);
  virtual_.advance(std::chrono::seconds(1));  // gone by the reckoning, not yet looked at
  const int queue_asked = adapter.calls(TIOCOUTQ);
  const int status_asked = adapter.calls(TIOCSERGETLSR);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(device.next_event(), virtual_.now() + kByteTime);
  EXPECT_EQ(adapter.calls(TIOCOUTQ), queue_asked);
  EXPECT_EQ(adapter.calls(TIOCSERGETLSR), status_asked);
  EXPECT_TRUE(device.output_drained());
  EXPECT_EQ(adapter.calls(TIOCOUTQ), queue_asked + 1);
  EXPECT_EQ(device.next_event(), kNever);
}

TEST_F(PosixSerialDeviceTest, AnAdaptersCtsIsAskedOnceForTheSendsOfAMomentAndAgainAfter) {
  AdapterTtyControl adapter;
  PosixSerialDevice device(path_, virtual_, adapter);
  ASSERT_EQ(device.open(), std::nullopt);
  // A refill's sends, each looking at CTS before its byte, with no time between them.
  for (int i = 0; i < 48; ++i) ASSERT_TRUE(device.cts());
  EXPECT_EQ(adapter.calls(TIOCMGET), 1);
  // The controller drops CTS: the first look a tenth of a byte later sees it, and asks.
  adapter.modem_bits &= ~TIOCM_CTS;
  virtual_.advance(PosixSerialDevice::kCtsFresh);
  EXPECT_FALSE(device.cts());
  EXPECT_EQ(adapter.calls(TIOCMGET), 2);
  // While it stays low, every look that comes later than that asks again.
  for (int i = 0; i < 5; ++i) {
    virtual_.advance(std::chrono::milliseconds(2));
    EXPECT_FALSE(device.cts());
  }
  EXPECT_EQ(adapter.calls(TIOCMGET), 7);
  // A reading does not outlive the port's closing.
  adapter.modem_bits |= TIOCM_CTS;
  device.close();
  ASSERT_EQ(device.open(), std::nullopt);
  EXPECT_TRUE(device.cts());
  EXPECT_EQ(adapter.calls(TIOCMGET), 8);
}

TEST(PosixSerialDeviceOpenTest, APathThatIsNoSerialPortGivesAReason) {
  const ScratchDirectory scratch("kesta-serial");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path& dir = scratch.path();
  const std::string missing = (dir / "ttyNONE").string();
  const std::string plain = (dir / "plain-file").string();
  std::ofstream(plain) << "not a tty";
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {missing, "there is no device " + missing + " (kesta --list-ports lists the serial devices)"},
      {plain, plain + " is not a serial device"},
      // Each open of it makes a new pseudo-terminal that nothing is at the other end of.
      {"/dev/ptmx",
       "/dev/ptmx is a pseudo-terminal master: it makes a new pty that nothing answers; give "
       "the pty's own name (/dev/pts/N, or pl790-sim's --link)"},
  };
  for (const Case& c : cases) {
    PosixClock clock;
    PosixSerialDevice device(c.path, clock);
    EXPECT_EQ(device.open(), c.reason);
    EXPECT_FALSE(device.lost());
  }
}

TEST(PosixSerialDeviceOpenTest, ReasonsInPlainWords) {
  const ScratchDirectory scratch("kesta-serial");
  ASSERT_FALSE(scratch.path().empty());
  const std::string file = (scratch.path() / "ttyUSB9").string();
  std::ofstream(file) << "";
  const group* own = getgrgid(getegid());
  ASSERT_NE(own, nullptr);
  const std::string group_name = own->gr_name;
  ASSERT_EQ(chmod(file.c_str(), 0660), 0);
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(serial_open_failure(file, EACCES),
            "you are not in the group '" + group_name + "' that owns " + file +
                "; join it with `sudo usermod -aG " + group_name + " " + me->pw_name +
                "` and log in again");
  // Without group access, joining the group would not help.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(serial_open_failure(file, EACCES), "you may not open " + file + " (permission denied)");

  // Held by nobody we can see (our own descriptors do not count), then by a child of ours.
  const int held = open(file.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  EXPECT_EQ(serial_open_failure(file, EBUSY), file + " is held by another program");
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    for (;;) pause();  // holds `held`, inherited
  }
  close(held);
  std::string reason;
  for (int i = 0; i < 100 && reason.find("(pid") == std::string::npos; ++i) {
    reason = serial_open_failure(file, EBUSY);
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(reason,
            file + " is held by another program: kesta_tests (pid " + std::to_string(holder) + ")");
  EXPECT_EQ(serial_open_failure("/dev/ttyS0", EIO), "no serial port answers at /dev/ttyS0");
  EXPECT_EQ(serial_open_failure("/dev/ttyS0", ENOTTY), "/dev/ttyS0 is not a serial device");
}

TEST(PosixSerialDeviceOpenTest, OnlyErrorCountersMarkReceivedBytes) {
  const serial_icounter_struct before{};
  struct Case {
    const char* what;
    int serial_icounter_struct::*counter;
    bool error;
  };
  const Case cases[] = {
      {"frame", &serial_icounter_struct::frame, true},
      {"overrun", &serial_icounter_struct::overrun, true},
      {"parity", &serial_icounter_struct::parity, true},
      {"break", &serial_icounter_struct::brk, true},
      {"buffer overrun", &serial_icounter_struct::buf_overrun, true},
      {"received", &serial_icounter_struct::rx, false},
      {"sent", &serial_icounter_struct::tx, false},
      {"cts", &serial_icounter_struct::cts, false},
  };
  EXPECT_FALSE(counters_show_line_error(before, before));
  for (const Case& c : cases) {
    serial_icounter_struct after = before;
    after.*c.counter += 1;
    EXPECT_EQ(counters_show_line_error(before, after), c.error) << c.what;
  }
}

}  // namespace
}  // namespace kesta
