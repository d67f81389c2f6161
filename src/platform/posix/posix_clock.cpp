#include "platform/posix/posix_clock.h"

#include <poll.h>

#include <algorithm>
#include <vector>

namespace kesta {

Instant monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::optional<timespec> poll_timeout(Instant deadline, Instant now) {
  if (deadline == kNever) return std::nullopt;
  const Duration left = deadline > now ? deadline - now : Duration::zero();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  return timespec{static_cast<time_t>(seconds.count()),
                  static_cast<long>((left - seconds).count())};
}

TimeOfDay PosixClock::time_of_day() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // A leap second reads as 60; the PC's clock never showed one.
  return TimeOfDay{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                   static_cast<int>(ts.tv_nsec / 10'000'000)};
}

void PosixClock::sleep_until(Instant deadline, std::span<const int> fds) {
  std::vector<pollfd> polled;
  polled.reserve(fds.size());
  for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
  const std::optional<timespec> timeout = poll_timeout(deadline, now());
  // EINTR needs no handling: the caller looks at everything again after every sleep.
  ppoll(polled.data(), polled.size(), timeout ? &*timeout : nullptr, nullptr);
}

}  // namespace kesta
