// The control calls a serial device makes of the kernel.
#pragma once

namespace kesta {

// Abstract so that tests can count what a device asks the kernel, for an answer that cannot
// change is to be asked once and the transmitter only while bytes go. The real one,
// kernel_tty_control(), calls ioctl().
class TtyControl {
 public:
  virtual ~TtyControl() = default;
  // As ioctl(fd, request, arg): 0, or -1 with errno set.
  virtual int control(int fd, unsigned long request, void* arg) = 0;
};

TtyControl& kernel_tty_control();

}  // namespace kesta
