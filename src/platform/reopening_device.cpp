#include "platform/reopening_device.h"

#include <algorithm>

#include "platform/runtime.h"

namespace kesta {

std::optional<std::string> ReopeningDevice::open(const OpenWait& wait) {
  const Instant give_up = wait.runtime.now() + kReopenFor;
  for (;;) {
    auto reason = port_->open(wait);
    if (!reason) return std::nullopt;
    const Instant now = wait.runtime.now();
    if (now >= give_up) return reason;
    wait.runtime.wait_until(std::min(now + kTryEvery, give_up), [&wait] {
      wait.each_round();
      return false;
    });
  }
}

}  // namespace kesta
