/*
 * Passes control calls straight to ioctl() through one stateless object, built on first use and
 * shared by all callers.
 */
#include "platform/posix/tty_control.h"

#include <sys/ioctl.h>

namespace kesta {

namespace {

class KernelTtyControl final : public TtyControl {
 public:
  int control(int fd, unsigned long request, void* arg) override {
    return ::ioctl(fd, request, arg);
  }
};

}  // namespace

TtyControl& kernel_tty_control() {
  static KernelTtyControl control;
  return control;
}

}  // namespace kesta
