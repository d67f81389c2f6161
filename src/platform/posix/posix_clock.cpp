/*
 * Reads the monotonic and local time, and sleeps until a deadline or until a watched descriptor
 * has something to report. Both sleeps fill the same poll list and end in one ppoll call; the
 * exact one moves a distant deadline onto a timer descriptor, the soft one relies on the poll
 * timeout alone. The list and the timer are state kept between calls.
 */
#include "platform/posix/posix_clock.h"

#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace kesta {

namespace {

// Splits into whole seconds and the rest: 1.5 s becomes 1 s and 500,000,000 ns. The duration must
// not be negative, as the kernel rejects a negative tv_nsec.
timespec as_timespec(Duration d) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
  return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((d - seconds).count())};
}

}  // namespace

Instant monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// No value means wait without limit. A deadline already past gives zero, so the poll only looks
// and returns.
std::optional<timespec> poll_timeout(Instant deadline, Instant now) {
  if (deadline == kNever) return std::nullopt;
  return as_timespec(deadline > now ? deadline - now : Duration::zero());
}

// Bit i stands for entry i. An ended descriptor is also ready: POLLHUP on entry 2 sets the bit of
// value 4 in both masks.
Woken woken_from(std::span<const pollfd> polled) {
  Woken woken;
  for (std::size_t i = 0; i < polled.size() && i < 64; ++i) {
    const short events = polled[i].revents;
    const std::uint64_t bit = std::uint64_t{1} << i;
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) woken.ended |= bit;
    if ((events & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) woken.ready |= bit;
  }
  return woken;
}

// The last field is hundredths: 129,000,000 ns gives 12.
TimeOfDay PosixClock::time_of_day() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // A leap second reads as 60; the PC's clock never showed one.
  return TimeOfDay{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                   static_cast<int>(ts.tv_nsec / 10'000'000)};
}

// Timer slack belongs to the calling thread, so construct the clock on the thread that sleeps.
PosixClock::PosixClock() { prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

PosixClock::~PosixClock() {
  if (timer_fd_ >= 0) ::close(timer_fd_);
}

// False leaves the caller on its poll timeout. A failed creation is remembered and not tried
// again.
bool PosixClock::arm(Instant deadline) {
  if (timer_fd_ < 0 && !no_timer_) {
    timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    no_timer_ = timer_fd_ < 0;
  }
  if (timer_fd_ < 0) return false;
  if (armed_ == deadline) return true;
  // Setting it also clears an expiry that was never read.
  itimerspec at{};
  at.it_value = as_timespec(deadline);
  if (timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &at, nullptr) != 0) return false;
  armed_ = deadline;
  return true;
}

void PosixClock::disarm() {
  if (timer_fd_ < 0 || armed_ == kNever) return;
  const itimerspec off{};
  timerfd_settime(timer_fd_, 0, &off, nullptr);
  armed_ = kNever;
}

// Order matters, since results are reported by index; 64 is the number of bits in a mask.
void PosixClock::watch(std::span<const int> fds) {
  if (fds.size() > 64) throw std::invalid_argument("a sleep watches at most 64 descriptors");
  polled_.clear();
  for (int fd : fds) polled_.push_back(pollfd{fd, POLLIN, 0});
}

Woken PosixClock::poll(std::span<const int> fds, std::optional<timespec> timeout) {
  // EINTR needs no handling: the caller looks at everything again after every sleep.
  if (ppoll(polled_.data(), polled_.size(), timeout ? &*timeout : nullptr, nullptr) <= 0) {
    // Timeouts and errors alike report nothing woken.
    return {};
  }
  // The timer's own entry, if any, is past the caller's descriptors and not reported.
  return woken_from(std::span<const pollfd>(polled_).first(fds.size()));
}

Woken PosixClock::sleep_until(Instant deadline, std::span<const int> fds) {
  watch(fds);
  const Instant start = now();
  std::optional<timespec> timeout = poll_timeout(deadline, start);
  if (deadline == kNever) {
    // A timer left set would wake the sleep for nothing.
    disarm();
  } else if (deadline - start > kLongestPollTimeout && arm(deadline)) {
    // Added after the caller's entries, so their indexes stay unchanged.
    polled_.push_back(pollfd{timer_fd_, POLLIN, 0});
    timeout.reset();
  }
  return poll(fds, timeout);
}

Woken PosixClock::sleep_until_soft(Instant deadline, std::span<const int> fds) {
  watch(fds);
  return poll(fds, poll_timeout(deadline, now()));
}

}  // namespace kesta
