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

#include "platform/posix/serial_ports.h"
#include "platform/posix/signals.h"

namespace kesta {

namespace {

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
    case EWOULDBLOCK:
      return port_held_text(path, port_holders(path, "/proc", getpid()));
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

std::optional<std::string> PosixSerialDevice::open(const OpenWait&) { return open(); }

std::optional<std::string> PosixSerialDevice::open() {
  if (fd_ >= 0) return std::nullopt;
  lost_ = false;
  modem_lines_ = true;
  drained_ = true;
  unsent_.clear();
  input_.clear();
  pace_.reset();
  cts_read_at_.reset();
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return serial_open_failure(path_, errno);
  const auto refuse = [fd](std::string reason) {
    ::close(fd);
    return reason;
  };
  // A pty master (/dev/ptmx makes a new one at every open) has nobody at its other end.
  unsigned pty_number = 0;
  if (control_.control(fd, TIOCGPTN, &pty_number) == 0) {
    return refuse(path_ + " is a pseudo-terminal master: it makes a new pty that nothing " +
                  "answers; give the pty's own name (/dev/pts/N, or pl790-sim's --link)");
  }
  // The lock comes before anything that changes the port, so that a port another program
  // holds is left as that program set it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return refuse(serial_open_failure(path_, errno == EWOULDBLOCK ? EBUSY : errno));
  }
  // TIOCEXCL keeps out, except root, the programs that do not lock.
  if (control_.control(fd, TIOCEXCL, nullptr) != 0)
    return refuse(serial_open_failure(path_, errno));
  // From here every way out gives up the exclusive mode too, or it would outlast us.
  const auto fail = [&](std::string reason) {
    control_.control(fd, TIOCNXCL, nullptr);
    return refuse(std::move(reason));
  };
  // The open itself raised RTS; RTS must not stay high a moment longer than it has to.
  // A device without modem lines (a pty) says so here, once.
  int rts = TIOCM_RTS;
  if (control_.control(fd, TIOCMBIC, &rts) != 0 && lacks_modem_control(errno)) {
    modem_lines_ = false;
  }

  termios tio{};
  if (control_.get_modes(fd, tio) != 0) return fail(serial_open_failure(path_, errno));
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  // No CRTSCTS: with it the driver would raise RTS itself, and RTS must stay low.
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  // Read back: a driver may take the call and keep a speed or a size of its own.
  if (control_.set_modes(fd, tio) != 0 || control_.get_modes(fd, tio) != 0) {
    return fail(serial_open_failure(path_, errno));
  }
  if (cfgetospeed(&tio) != B9600 || (tio.c_cflag & CSIZE) != CS8) {
    return fail(path_ + " does not take 9600 bit/s, 8 data bits");
  }

  fd_ = fd;
  fatal_signals::set_serial_line(fd_);
  int status = 0;
  no_line_status_ = control_.control(fd_, TIOCSERGETLSR, &status) != 0;
  pace_.set_lead(modem_lines_ ? kFifoBytes : kPacedLead);
  // Setting the speed from B0 raises RTS again on some drivers.
  set_modem_line(TIOCM_RTS, false);
  set_modem_line(TIOCM_DTR, true);
  tcflush(fd_, TCIFLUSH);
  serial_icounter_struct counts{};
  if (control_.control(fd_, TIOCGICOUNT, &counts) == 0) {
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
  control_.control(fd_, TIOCNXCL, nullptr);
  flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

bool PosixSerialDevice::cts() {
  if (fd_ < 0) return false;
  if (!modem_lines_) return true;  // a pty's lines read high, and cost nothing to read
  if (cts_read_at_ && clock_.now() - *cts_read_at_ < kCtsFresh) return cts_high_;
  cts_high_ = modem_line(TIOCM_CTS);
  // Timed from the answer: a look that costs a round trip serves those that come after it.
  cts_read_at_ = clock_.now();
  return cts_high_;
}


bool PosixSerialDevice::modem_line(int line) {
  if (fd_ < 0) return false;
  // A device without modem lines (a pty) behaves as a cable with them all high.
  if (!modem_lines_) return true;
  int bits = 0;
  if (control_.control(fd_, TIOCMGET, &bits) != 0) {
    if (lacks_modem_control(errno)) {
      modem_lines_ = false;
      return true;
    }
    note_failure(errno);
    return false;
  }
  return (bits & line) != 0;
}

void PosixSerialDevice::set_modem_line(int line, bool high) {
  if (fd_ < 0 || !modem_lines_) return;
  if (control_.control(fd_, high ? TIOCMBIS : TIOCMBIC, &line) != 0) {
    if (lacks_modem_control(errno)) {
      modem_lines_ = false;
    } else {
      note_failure(errno);
    }
  }
}

int PosixSerialDevice::kernel_output_bytes() {
  int count = 0;
  if (control_.control(fd_, TIOCOUTQ, &count) != 0) return 0;
  return count;
}

bool PosixSerialDevice::transmitter_empty() {
  // The UART's own shift register; drivers that cannot tell (USB, pty, as the open found)
  // count as empty.
  if (no_line_status_) return true;
  int status = 0;
  if (control_.control(fd_, TIOCSERGETLSR, &status) != 0) return true;
  return (status & TIOCSER_TEMT) != 0;
}

bool PosixSerialDevice::flush_unsent() {
  while (!unsent_.empty()) {
    const ssize_t n = ::write(fd_, unsent_.data(), unsent_.size());
    if (n > 0) {
      pace_.sent(clock_.now(), static_cast<std::size_t>(n));
      unsent_.erase(unsent_.begin(), unsent_.begin() + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      return false;
    } else {
      note_failure(errno);
      unsent_.clear();
    }
  }
  return true;
}

void PosixSerialDevice::ask_kernel_queue(Instant now) {
  // A pty always answers nothing held: its answer would cost a call and say nothing.
  if (!modem_lines_) return;
  pace_.holds(now, static_cast<std::size_t>(std::max(0, kernel_output_bytes())));
}

std::size_t PosixSerialDevice::room() {
  if (fd_ < 0 || lost_) return pace_.lead();
  if (!flush_unsent()) return 0;
  const Instant now = clock_.now();
  // The reckoning first: while it says the line is full, nothing need be asked.
  if (pace_.refill_room(now) == 0) return 0;
  ask_kernel_queue(now);
  return pace_.refill_room(now);
}

void PosixSerialDevice::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0 || lost_ || bytes.empty()) return;
  unsent_.insert(unsent_.end(), bytes.begin(), bytes.end());
  drained_ = false;
  flush_unsent();
}

bool PosixSerialDevice::output_drained() {
  if (fd_ < 0 || lost_ || drained_) return true;
  if (!flush_unsent()) return false;
  // The reckoning first: it costs no call.
  const Instant now = clock_.now();
  if (!pace_.drained(now)) return false;
  ask_kernel_queue(now);
  if (!pace_.drained(now) || !transmitter_empty()) return false;
  drained_ = true;
  return true;
}

Instant PosixSerialDevice::next_event() {
  if (fd_ < 0 || lost_ || drained_) return kNever;
  const Instant now = clock_.now();
  // A full pty: try again once the far end may have read a refill's worth.
  if (!unsent_.empty()) return now + (pace_.lead() - refill_keep(pace_.lead())) * kByteTime;
  // Room for a refill, or the last byte gone, by the reckoning (with what the kernel held when
  // output_drained() last asked it). A question: it writes nothing and asks the kernel nothing.
  const Instant change = pace_.next_change(now);
  if (change != kNever) return change;
  // Gone by the reckoning, but not yet found drained: the shift register, or bytes the kernel
  // held, which the next round's output_drained() asks about.
  return now + kByteTime;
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
  if (counts_ && control_.control(fd_, TIOCGICOUNT, &counts) == 0) {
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
