// The control calls a serial device makes of the kernel.
#pragma once

#include <termios.h>

namespace kesta {

// Abstract so that tests can count what a device asks the kernel, for an answer that cannot
// change is to be asked once and the transmitter only while bytes go, and can play a port
// that does not take the modes it is given. The real one, kernel_tty_control(), calls
// ioctl(), tcgetattr() and tcsetattr().
class TtyControl {
 public:
  virtual ~TtyControl() = default;
  // As ioctl(fd, request, arg): 0, or -1 with errno set.
  virtual int control(int fd, unsigned long request, void* arg) = 0;
  // As tcgetattr(fd, &modes) and tcsetattr(fd, TCSANOW, &modes).
  virtual int get_modes(int fd, termios& modes) { return ::tcgetattr(fd, &modes); }
  virtual int set_modes(int fd, const termios& modes) {
    return ::tcsetattr(fd, TCSANOW, &modes);
  }
};

TtyControl& kernel_tty_control();

}  // namespace kesta
