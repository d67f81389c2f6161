#include "platform/posix/serial_device_posix.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/posix_clock.h"
#include "platform/posix/serial_ports.h"
#include "platform/posix/signals.h"

namespace kesta {

namespace {

// A 16550's FIFO: what the kernel may hold beyond the program's own transmit ring.
constexpr int kFifoBytes = WirePace::kFifoBytes;

bool is_loss(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EBADF;
}

bool lacks_modem_control(int error) { return error == ENOTTY || error == EINVAL; }

}  // namespace

std::string serial_open_failure(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
      return "there is no device " + path + " (kesta --list-ports lists the serial devices)";
    case ENXIO:
    case ENODEV:
    case EIO:
      return "no serial port answers at " + path;
    case EACCES:
    case EPERM: {
      struct stat info {};
      if (stat(path.c_str(), &info) == 0 && (info.st_mode & S_IRGRP) && (info.st_mode & S_IWGRP)) {
        if (const group* owner = getgrgid(info.st_gid)) {
          const passwd* me = getpwuid(geteuid());
          const std::string user = me ? me->pw_name : "$USER";
          return std::string("you are not in the group '") + owner->gr_name + "' that owns " +
                 path + "; join it with `sudo usermod -aG " + owner->gr_name + " " + user +
                 "` and log in again";
        }
      }
      return "you may not open " + path + " (permission denied)";
    }
    case EBUSY:
    case EWOULDBLOCK: {
      std::string held = path + " is held by another program";
      const std::vector<PortHolder> holders = port_holders(path, "/proc", getpid());
      for (std::size_t i = 0; i < holders.size(); ++i) {
        held += (i == 0 ? ": " : ", ") + holders[i].command + " (pid " +
                std::to_string(holders[i].pid) + ")";
      }
      return held;
    }
    case ENOTTY:
    case EINVAL:
    case EISDIR:
      return path + " is not a serial device";
    default:
      return path + ": " + std::strerror(error);
  }
}

bool counters_show_line_error(const serial_icounter_struct& before,
                              const serial_icounter_struct& after) {
  return after.frame != before.frame || after.overrun != before.overrun ||
         after.parity != before.parity || after.brk != before.brk ||
         after.buf_overrun != before.buf_overrun;
}

std::optional<std::string> PosixSerialDevice::open() {
  if (fd_ >= 0) return std::nullopt;
  lost_ = false;
  unsent_.clear();
  input_.clear();
  pace_.reset();
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return serial_open_failure(path_, errno);
  const auto refuse = [fd](std::string reason) {
    ::close(fd);
    return reason;
  };
  // The lock comes before anything that changes the port, so that a port another program
  // holds is left as that program set it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return refuse(serial_open_failure(path_, errno == EWOULDBLOCK ? EBUSY : errno));
  }
  // TIOCEXCL keeps out, except root, the programs that do not lock.
  if (ioctl(fd, TIOCEXCL) != 0) return refuse(serial_open_failure(path_, errno));
  // From here every way out gives up the exclusive mode too, or it would outlast us.
  const auto fail = [&](std::string reason) {
    ioctl(fd, TIOCNXCL);
    return refuse(std::move(reason));
  };
  // The open itself raised RTS; RTS must not stay high a moment longer than it has to.
  int rts = TIOCM_RTS;
  ioctl(fd, TIOCMBIC, &rts);

  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return fail(serial_open_failure(path_, errno));
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  // No CRTSCTS: with it the driver would raise RTS itself, and RTS must stay low.
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &tio) != 0 || tcgetattr(fd, &tio) != 0) {
    return fail(serial_open_failure(path_, errno));
  }
  if (cfgetospeed(&tio) != B9600 || (tio.c_cflag & CSIZE) != CS8) {
    return fail(path_ + " does not take 9600 bit/s, 8 data bits");
  }

  fd_ = fd;
  fatal_signals::set_serial_line(fd_);
  int status = 0;
  paced_ = ioctl(fd_, TIOCSERGETLSR, &status) != 0;
  // Setting the speed from B0 raises RTS again on some drivers.
  set_modem_line(TIOCM_RTS, false);
  set_modem_line(TIOCM_DTR, true);
  tcflush(fd_, TCIFLUSH);
  serial_icounter_struct counts{};
  if (ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
    counts_ = counts;
  } else {
    counts_.reset();
  }
  return std::nullopt;
}

void PosixSerialDevice::close() {
  if (fd_ < 0) return;
  fatal_signals::set_serial_line(-1);
  set_modem_line(TIOCM_DTR, false);
  set_modem_line(TIOCM_RTS, false);
  ioctl(fd_, TIOCNXCL);
  flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

bool PosixSerialDevice::cts() { return modem_line(TIOCM_CTS); }
bool PosixSerialDevice::dsr() { return modem_line(TIOCM_DSR); }
bool PosixSerialDevice::dcd() { return modem_line(TIOCM_CAR); }
void PosixSerialDevice::set_dtr(bool high) { set_modem_line(TIOCM_DTR, high); }
void PosixSerialDevice::set_rts(bool high) { set_modem_line(TIOCM_RTS, high); }

bool PosixSerialDevice::modem_line(int line) {
  if (fd_ < 0) return false;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) {
    // A device without modem lines (a pty) behaves as a cable with them all high.
    if (lacks_modem_control(errno)) return true;
    note_failure(errno);
    return false;
  }
  return (bits & line) != 0;
}

void PosixSerialDevice::set_modem_line(int line, bool high) {
  if (fd_ < 0) return;
  if (ioctl(fd_, high ? TIOCMBIS : TIOCMBIC, &line) != 0 && !lacks_modem_control(errno)) {
    note_failure(errno);
  }
}

int PosixSerialDevice::kernel_output_bytes() {
  int count = 0;
  if (ioctl(fd_, TIOCOUTQ, &count) != 0) return 0;
  return count;
}

bool PosixSerialDevice::transmitter_empty() {
  // The UART's own shift register; drivers that cannot tell (USB, pty) count as empty.
  int status = 0;
  if (ioctl(fd_, TIOCSERGETLSR, &status) != 0) return true;
  return (status & TIOCSER_TEMT) != 0;
}

bool PosixSerialDevice::flush_unsent() {
  while (!unsent_.empty()) {
    const std::uint8_t byte = unsent_.front();
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) {
      unsent_.pop_front();
      if (paced_) pace_.sent(monotonic_now());
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      note_failure(errno);
      unsent_.clear();
    }
  }
  return true;
}

bool PosixSerialDevice::wire_has_room(Instant now) const { return !paced_ || pace_.has_room(now); }

bool PosixSerialDevice::can_write() {
  if (fd_ < 0 || lost_) return true;
  if (!flush_unsent()) return false;
  return kernel_output_bytes() < kFifoBytes && wire_has_room(monotonic_now());
}

void PosixSerialDevice::write(std::uint8_t byte) {
  if (fd_ < 0 || lost_) return;
  unsent_.push_back(byte);
  flush_unsent();
}

bool PosixSerialDevice::output_drained() {
  if (fd_ < 0 || lost_) return true;
  return flush_unsent() && kernel_output_bytes() == 0 && transmitter_empty() &&
         (!paced_ || pace_.drained(monotonic_now()));
}

Instant PosixSerialDevice::next_event() {
  if (fd_ < 0 || lost_) return kNever;
  const Instant now = monotonic_now();
  if (!unsent_.empty()) return now + kByteTime;
  // Wake when there is room again for the next byte, or when the last one has gone.
  Instant next = kNever;
  const int held = kernel_output_bytes();
  if (held >= kFifoBytes) {
    next = now + (held - kFifoBytes + 1) * kByteTime;
  } else if (held > 0) {
    next = now + held * kByteTime;
  } else if (!transmitter_empty()) {
    next = now + kByteTime;
  }
  if (paced_) next = std::min(next, pace_.next_change(now));
  return next;
}

void PosixSerialDevice::fill_input() {
  if (fd_ < 0 || lost_) return;
  std::uint8_t buffer[256];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n == 0) {
    lost_ = true;  // a tty reads end-of-file only after a hang-up
    return;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) note_failure(errno);
    return;
  }
  // The counters say only that an error came since the last read, not on which byte, so
  // every byte of this read carries it.
  bool error = false;
  serial_icounter_struct counts{};
  if (counts_ && ioctl(fd_, TIOCGICOUNT, &counts) == 0) {
    error = counters_show_line_error(*counts_, counts);
    counts_ = counts;
  }
  for (ssize_t i = 0; i < n; ++i) input_.push_back(ReceivedByte{buffer[i], error});
}

std::optional<ReceivedByte> PosixSerialDevice::read() {
  if (input_.empty()) fill_input();
  if (input_.empty()) return std::nullopt;
  const ReceivedByte byte = input_.front();
  input_.pop_front();
  return byte;
}

bool PosixSerialDevice::lost() {
  if (fd_ < 0) return false;
  if (!lost_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) lost_ = true;
  }
  return lost_;
}

void PosixSerialDevice::note_failure(int error) {
  if (is_loss(error)) lost_ = true;
}

}  // namespace kesta
