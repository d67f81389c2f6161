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
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/posix_clock.h"
#include "support/scratch.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// What a pty (no modem lines) may hold beyond the device's own ring, and what is left of it
// when the device asks for a refill.
constexpr int kLead = static_cast<int>(kLeadWithoutModemLines);
constexpr int kKeep = kLead / 4;
// 10 bits a byte at 9600 bit/s.
constexpr Duration kByteTime{1'000'000'000LL * 10 / 9600};

// Sleeps on the device's own clock until `when` has passed.
void sleep_past(Instant when) {
  PosixClock clock;
  while (clock.now() < when) clock.sleep_until(when, {});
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
};

TEST_F(PosixSerialDeviceTest, OpenSetsRawNineSixHundredEightNOneWithoutFlowControl) {
  PosixSerialDevice device(path_);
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
  PosixSerialDevice device(path_);
  ASSERT_EQ(device.open(), std::nullopt);
  // Carriage return, line feed, XON, XOFF, ^C, ^Z, NUL and 0xFF must all pass untouched.
  const std::string out = std::string("B 10,60\r\n\x11\x13\x03\x1a") + '\0' + "\xff";
  for (char c : out) {
    ASSERT_TRUE(device.can_write());
    device.write(static_cast<std::uint8_t>(c));
  }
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
  // Nothing shows what DTR and RTS were set to: a pty keeps no modem bits to read back. What
  // can be seen is that setting them neither fails the device nor changes what it reads.
  int bits = 0;
  ASSERT_NE(ioctl(slave_, TIOCMGET, &bits), 0);
  EXPECT_EQ(errno, ENOTTY);
  PosixSerialDevice device(path_);
  ASSERT_EQ(device.open(), std::nullopt);
  for (const bool high : {false, true}) {
    device.set_dtr(high);
    device.set_rts(!high);
    EXPECT_TRUE(device.cts()) << high;
    EXPECT_TRUE(device.dsr()) << high;
    EXPECT_TRUE(device.dcd()) << high;
    EXPECT_FALSE(device.lost()) << high;
  }
  device.write('x');
  EXPECT_EQ(read_master(1), "x");
}

TEST_F(PosixSerialDeviceTest, ASecondOpenIsRefusedUntilTheFirstCloses) {
  PosixSerialDevice first(path_);
  ASSERT_EQ(first.open(), std::nullopt);
  PosixSerialDevice second(path_);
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
  PosixSerialDevice device(path_);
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
  PosixSerialDevice device(path_);
  ASSERT_EQ(device.open(), std::nullopt);
  EXPECT_FALSE(device.lost());
  close(master_);
  master_ = -1;
  EXPECT_TRUE(device.lost());
  EXPECT_EQ(device.read(), std::nullopt);
  // Nothing waits on a line that has gone.
  EXPECT_TRUE(device.can_write());
  device.write('x');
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
    PosixSerialDevice device(name);
    ASSERT_EQ(device.open(), std::nullopt);
    EXPECT_GE(device.input_fd(), 0);
    // Bytes on the wire when the line goes: nothing should wait for them.
    device.write('x');
    device.write('y');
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

TEST_F(PosixSerialDeviceTest, APtyTakesNoMoreThanItsLeadAheadOfTheWire) {
  // A pty reports nothing held, so the device keeps time with the wire itself.
  PosixSerialDevice device(path_);
  ASSERT_EQ(device.open(), std::nullopt);
  const Instant start = monotonic_now();
  int written = 0;
  while (device.can_write() && written < 100'000) {
    device.write(static_cast<std::uint8_t>('a' + written % 26));
    ++written;
  }
  // Bytes whose time on the wire passed during the loop may be replaced.
  const auto passed = static_cast<int>((monotonic_now() - start) / kByteTime);
  EXPECT_GE(written, kLead);
  EXPECT_LE(written, kLead + passed + 1);
  EXPECT_FALSE(device.output_drained());

  // The device wakes when there is room again, not before, and then when the last has gone.
  const Instant room = device.next_event();
  ASSERT_NE(room, kNever);
  EXPECT_FALSE(device.can_write());
  sleep_past(room);
  EXPECT_TRUE(device.can_write());
  // The wake-up for room comes while the last few bytes are still on the wire, and the next is
  // when the last has gone. A thread that overslept them (a loaded machine) sees only the end.
  const Instant last_gone = room + kKeep * kByteTime;
  if (monotonic_now() < last_gone) {
    EXPECT_FALSE(device.output_drained());
    const Instant gone = device.next_event();
    EXPECT_LE(std::chrono::abs(gone - last_gone), std::chrono::microseconds(1));
    sleep_past(gone);
  }
  EXPECT_TRUE(device.output_drained());
  EXPECT_EQ(device.next_event(), kNever);
  EXPECT_EQ(read_master(written).size(), static_cast<std::size_t>(written));
}

TEST_F(PosixSerialDeviceTest, OneByteDrainsOnlyAfterItsByteTime) {
  PosixSerialDevice device(path_);
  ASSERT_EQ(device.open(), std::nullopt);
  EXPECT_TRUE(device.output_drained());
  device.write('x');
  EXPECT_FALSE(device.output_drained());
  EXPECT_EQ(wait_until_drained(device), 1);
  EXPECT_EQ(device.next_event(), kNever);
  EXPECT_EQ(read_master(1), "x");
}

TEST_F(PosixSerialDeviceTest, AFullPtyHoldsBytesBackInsteadOfDroppingThem) {
  PosixSerialDevice device(path_);
  ASSERT_EQ(device.open(), std::nullopt);
  // Another writer fills the pty, as a far end that stops reading would let it fill.
  fcntl(slave_, F_SETFL, fcntl(slave_, F_GETFL) | O_NONBLOCK);
  std::size_t filler = 0;
  while (write(slave_, "-", 1) == 1 && filler < 10'000'000) ++filler;
  ASSERT_LT(filler, 10'000'000u) << "the pty never filled";
  std::size_t written = 0;
  while (device.can_write() && written < 100) {
    device.write(static_cast<std::uint8_t>('a' + written % 26));
    ++written;
  }
  ASSERT_GE(written, 1u);
  EXPECT_FALSE(device.output_drained());
  EXPECT_NE(device.next_event(), kNever);
  // Reading makes room; each can_write() hands over what was held back.
  std::string got;
  while (got.size() < filler + written) {
    device.can_write();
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

TEST_F(PosixSerialDeviceTest, APtysMissingModemLinesAndLineStatusAreAskedOnce) {
  CountingTtyControl counted;
  PosixSerialDevice device(path_, counted);
  ASSERT_EQ(device.open(), std::nullopt);
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(device.cts());
    EXPECT_TRUE(device.dsr());
    EXPECT_TRUE(device.dcd());
    device.set_dtr(i % 2 == 0);
    device.set_rts(false);
  }
  device.write('x');
  EXPECT_GE(wait_until_drained(device), 0);
  EXPECT_EQ(counted.calls({TIOCMGET, TIOCMBIS, TIOCMBIC}), 1);
  EXPECT_EQ(counted.calls({TIOCSERGETLSR}), 1);
  EXPECT_EQ(read_master(1), "x");
}

TEST_F(PosixSerialDeviceTest, TheTransmitterIsAskedOnlyWhileBytesGo) {
  CountingTtyControl counted;
  PosixSerialDevice device(path_, counted);
  ASSERT_EQ(device.open(), std::nullopt);
  // Idle: nothing to send, nothing on its way.
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(device.output_drained());
    EXPECT_EQ(device.next_event(), kNever);
  }
  EXPECT_EQ(counted.calls({TIOCOUTQ, TIOCSERGETLSR}), 1);  // the open's look at the UART
  // 160 bytes as the link hands them over: what there is room for, at each wake-up.
  const std::size_t total = 160;
  std::size_t sent = 0;
  int rounds = 0;
  while (sent < total && rounds < 10'000) {
    const std::size_t room = device.room();
    std::vector<std::uint8_t> batch(std::min(room, total - sent), 'b');
    device.write_bytes(batch);
    sent += batch.size();
    ++rounds;
    if (sent < total) sleep_past(device.next_event());
  }
  ASSERT_EQ(sent, total);
  EXPECT_GE(wait_until_drained(device), 0);
  EXPECT_EQ(read_master(total).size(), total);
  // The line is refilled a few bytes at a time: a handful of questions per refill at most.
  const int asked = counted.calls({TIOCOUTQ});
  EXPECT_LE(asked, 2 * static_cast<int>(total) / (kLead - kKeep) + 4) << rounds << " rounds";
  const int after = counted.calls({TIOCOUTQ, TIOCSERGETLSR});
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(device.output_drained());
    EXPECT_EQ(device.next_event(), kNever);
  }
  EXPECT_EQ(counted.calls({TIOCOUTQ, TIOCSERGETLSR}), after);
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
    PosixSerialDevice device(c.path);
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
