#include "platform/runtime.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/virtual/virtual_clock.h"
#include "testing/virtual/virtual_terminal.h"

namespace kesta {
namespace {

using std::chrono::milliseconds;

// Its sleeps end as the test says: woken by a descriptor (no time passes), else at the
// deadline.
class ScriptedClock final : public Clock {
 public:
  TimeOfDay time_of_day() override { return {}; }
  Instant now() override { return now_; }
  Woken sleep_until(Instant deadline, std::span<const int> fds) override {
    sleeps.push_back({deadline, false});
    return take(deadline, fds);
  }
  Woken sleep_until_soft(Instant deadline, std::span<const int> fds) override {
    sleeps.push_back({deadline, true});
    return take(deadline, fds);
  }
  struct Sleep {
    Instant deadline;
    bool soft;
    friend bool operator==(const Sleep&, const Sleep&) = default;
  };
  std::deque<Woken> wakes;
  std::vector<int> watched;
  std::vector<Sleep> sleeps;

 private:
  Woken take(Instant deadline, std::span<const int> fds) {
    watched.assign(fds.begin(), fds.end());
    if (!wakes.empty()) {
      const Woken w = wakes.front();
      wakes.pop_front();
      return w;
    }
    if (deadline == kNever) throw std::runtime_error("the test would sleep for ever");
    now_ = std::max(now_, deadline);
    return {};
  }
  Instant now_{0};
};

// A keyboard behind descriptor 10 that counts how often it is read.
class CountingTerminal final : public Terminal {
 public:
  void draw(const ScreenCells&, int, int) override {}
  void show_input_cursor(bool) override {}
  std::optional<Key> read_key() override {
    ++reads;
    if (keys.empty()) return std::nullopt;
    const Key k = keys.front();
    keys.pop_front();
    return k;
  }
  int input_fd() const override { return 10; }
  TerminalSize size() const override { return {25, 80}; }
  bool interactive() const override { return true; }
  int reads = 0;
  std::deque<Key> keys;
};

class Recorder final : public Service, public KeySink {
 public:
  explicit Recorder(int fd = -1) : fd_(fd) {}
  void service(Instant) override {
    ++serviced;
    if (leave_when_serviced) registration.reset();
  }
  Instant next_deadline() override { return kNever; }
  int wait_fd() const override { return fd_; }
  void wait_fd_ready(bool ended) override { readiness.push_back(ended); }
  void key_pressed(const Key& key) override { keys.push_back(key); }

  int serviced = 0;
  std::vector<bool> readiness;
  std::vector<Key> keys;
  bool leave_when_serviced = false;
  Runtime::Registration registration;

 private:
  int fd_;
};

Woken ready(std::size_t index, bool ended = false) {
  Woken w;
  w.ready = std::uint64_t{1} << index;
  if (ended) w.ended = w.ready;
  return w;
}

TEST(RuntimeTest, OnlyWhatTheSleepSawReadyIsRead) {
  ScriptedClock clock;
  CountingTerminal terminal;
  Runtime runtime(clock, terminal);
  Recorder link(20);
  runtime.set_key_sink(&link);
  link.registration = runtime.add_service(link);
  terminal.keys = {Key::character('a')};
  // The link's descriptor, then a hang-up on it, then the keyboard, then the deadline.
  clock.wakes = {ready(1), ready(1, true), ready(0)};
  runtime.wait_until(milliseconds(5), [] { return false; });

  EXPECT_EQ(clock.watched, (std::vector<int>{10, 20}));
  EXPECT_EQ(link.readiness, (std::vector<bool>{false, true}));
  // Every round services; the keyboard is read in the one round after it was seen ready.
  EXPECT_EQ(link.serviced, 5);
  EXPECT_EQ(terminal.reads, 2);  // the key, then nothing more
  EXPECT_EQ(link.keys, (std::vector<Key>{Key::character('a')}));
  EXPECT_EQ(clock.now(), milliseconds(5));
}

TEST(RuntimeTest, AServiceTakesPartWhileItsRegistrationLives) {
  ScriptedClock clock;
  CountingTerminal terminal;
  Runtime runtime(clock, terminal);
  Recorder kept, dropped, leaving;
  kept.registration = runtime.add_service(kept);
  dropped.registration = runtime.add_service(dropped);
  {
    // Moved into a scope that ends: the service leaves with it.
    Runtime::Registration moved = std::move(dropped.registration);
    EXPECT_FALSE(dropped.registration);
    EXPECT_TRUE(moved);
    runtime.wait_until(milliseconds(1), [] { return true; });
  }
  leaving.registration = runtime.add_service(leaving);
  leaving.leave_when_serviced = true;
  runtime.wait_until(milliseconds(1), [] { return true; });
  runtime.wait_until(milliseconds(2), [] { return true; });

  EXPECT_EQ(kept.serviced, 3);
  EXPECT_EQ(dropped.serviced, 1);
  EXPECT_EQ(leaving.serviced, 1);  // left during its own round, and gone since
  EXPECT_FALSE(leaving.registration);
}

// Wakes the program every 3 ms, as a busy line would.
class Ticker final : public Service {
 public:
  explicit Ticker(Clock& clock) : clock_(clock) {}
  void service(Instant) override {}
  Instant next_deadline() override { return clock_.now() + milliseconds(3); }

 private:
  Clock& clock_;
};

TEST(RuntimeTest, WaitsInARowEachEndExactlyAtTheirDeadlines) {
  VirtualClock clock;
  VirtualTerminal terminal(clock);
  Runtime runtime(clock, terminal);
  Ticker ticker(clock);
  const Runtime::Registration serviced = runtime.add_service(ticker);
  Instant end{0};
  for (int i = 0; i < 3; ++i) {
    end = runtime.now() + milliseconds(2060) + Duration(7);
    runtime.wait_until(end, [] { return false; });
    EXPECT_EQ(runtime.now(), end) << i;
  }
}

// Says what happens to it, and when, in one log shared with the other services.
class Logged final : public Service {
 public:
  Logged(const char* name, Clock& clock, std::vector<std::string>& log)
      : name_(name), clock_(clock), log_(log) {}
  void service(Instant now) override { log_.push_back(name_ + " serviced " + ms(now)); }
  std::optional<Instant> before_sleep(Instant now, Instant next_round) override {
    log_.push_back(name_ + " before sleep " + ms(now) + " until " + ms(next_round));
    if (moved_ms_ < 0) return std::nullopt;
    return now + milliseconds(moved_ms_);
  }
  Instant next_deadline() override {
    ++asked;
    return clock_.now() + milliseconds(deadline_ms_);
  }
  int deadline_ms_ = 10;
  int moved_ms_ = -1;  // where the turn before the sleep moves the deadline to, if it does
  int asked = 0;

 private:
  static std::string ms(Instant t) { return std::to_string(t / milliseconds(1)); }
  std::string name_;
  Clock& clock_;
  std::vector<std::string>& log_;
};

// Two services that log what the wait asks of them and tells them, in the order of their joining.
class RuntimeRoundTest : public testing::Test {
 protected:
  VirtualClock clock;
  VirtualTerminal terminal{clock};
  Runtime runtime{clock, terminal};
  std::vector<std::string> log;
  Logged first{"first", clock, log};
  Logged second{"second", clock, log};
  const Runtime::Registration a = runtime.add_service(first);
  const Runtime::Registration b = runtime.add_service(second);
};

TEST_F(RuntimeRoundTest, WorkBeforeTheSleepComesAfterEveryServiceAndNeverAtAWaitsEnd) {
  second.deadline_ms_ = 4;
  // Each is told when the wait will wake again: the earliest of the services and the end.
  runtime.wait_until(Instant(milliseconds(10)), [] { return false; });
  EXPECT_EQ(log, (std::vector<std::string>{
                     "first serviced 0", "second serviced 0", "first before sleep 0 until 4",
                     "second before sleep 0 until 4", "first serviced 4", "second serviced 4",
                     "first before sleep 4 until 8", "second before sleep 4 until 8",
                     "first serviced 8", "second serviced 8", "first before sleep 8 until 10",
                     "second before sleep 8 until 10", "first serviced 10", "second serviced 10"}));
  // A wait that is done at once does not sleep: nothing comes before a sleep.
  log.clear();
  runtime.wait_until(kNever, [] { return true; });
  EXPECT_EQ(log, (std::vector<std::string>{"first serviced 10", "second serviced 10"}));
}

// A question has no side effects and is asked once a round; what the turn before the sleep
// moves is what the sleep keeps to.
TEST_F(RuntimeRoundTest, EachDeadlineIsAskedOnceARoundAndATurnThatMovesItIsHeeded) {
  // Three sleeps of 10 ms.
  runtime.wait_until(Instant(milliseconds(30)), [] { return false; });
  EXPECT_EQ(clock.sleeps(), 3);
  EXPECT_EQ(first.asked, 3);
  EXPECT_EQ(second.asked, 3);
  // The second's turn brings its deadline to 2 ms from now: the wait wakes then, not at 10.
  second.moved_ms_ = 2;
  log.clear();
  runtime.wait_until(Instant(milliseconds(33)), [] { return false; });
  EXPECT_EQ(log.at(2), "first before sleep 30 until 33");
  EXPECT_EQ(log.at(4), "first serviced 32");
}

}  // namespace
}  // namespace kesta

namespace kesta {
namespace {

using std::chrono::microseconds;

// Due at a fixed time; a line's refill says its deadline is soft.
class Due final : public Service {
 public:
  Due(Instant at, bool soft) : at_(at), soft_(soft) {}
  void service(Instant) override {}
  Instant next_deadline() override { return at_; }
  bool deadline_is_soft() const override { return soft_; }

 private:
  Instant at_;
  bool soft_;
};

// Only the timed waits and hard deadlines take the absolute timer: a refill sleeps on poll's
// own time-out, unless a hard deadline falls within the slip that would cost it.
TEST(RuntimeTest, ASoftDeadlineSleepsSoftlyUnlessAHardOneFallsWithinItsSlip) {
  const Instant soft_at = milliseconds(50);
  struct Case {
    const char* what;
    Instant hard_service;  // kNever: none
    Instant wait_end;
    ScriptedClock::Sleep first;
  };
  const Case cases[] = {
      {"a refill while the wait has no end", kNever, kNever, {soft_at, true}},
      {"a refill before the wait's end", kNever, milliseconds(80), {soft_at, true}},
      {"the wait's end within the refill's slip",
       kNever,
       soft_at + microseconds(90),
       {soft_at, false}},
      {"the wait's end just past the slip", kNever, soft_at + microseconds(110), {soft_at, true}},
      {"the wait's end before the refill", kNever, milliseconds(20), {milliseconds(20), false}},
      {"a hard service before the refill", milliseconds(30), kNever, {milliseconds(30), false}},
      {"a hard service with the refill", soft_at, kNever, {soft_at, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedClock clock;
    CountingTerminal terminal;
    Runtime runtime(clock, terminal);
    Due refill(soft_at, true);
    Due hard(c.hard_service, false);
    const Runtime::Registration r1 = runtime.add_service(refill);
    const Runtime::Registration r2 = runtime.add_service(hard);
    int rounds = 0;
    runtime.wait_until(c.wait_end, [&] { return ++rounds == 2; });
    ASSERT_EQ(clock.sleeps.size(), 1U);
    EXPECT_EQ(clock.sleeps[0], c.first);
  }
}

}  // namespace
}  // namespace kesta
