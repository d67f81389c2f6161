// The one wait: every wait of the program, timed or not, goes through Runtime::wait_until.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace kesta {

// Something the program keeps moving while it waits: the part of the program that plays the
// serial port's interrupt handling, a simulated wire, a simulated controller.
class Service {
 public:
  virtual ~Service() = default;
  // Does whatever is due at `now`. Called in every round of the wait, after the sleep.
  virtual void service(Instant now) = 0;
  // When it next needs servicing without input arriving.
  virtual Instant next_deadline() = 0;
  // True when servicing may come soft_slip() after next_deadline() without effect (a line's
  // refill: the bytes still queued cover it); the wait then sleeps without the absolute timer.
  virtual bool deadline_is_soft() const { return false; }
  // Called before every sleep of the wait, after every service has had its round: for work
  // that may wait until the program sleeps anyway (a file's write), so that it never stands
  // between a wait's end and what the program does then. `next_round` is when the wait would
  // wake again as things stand (kNever: only for input): work that can wait a while may be
  // left for that round rather than wake the wait for itself. Returns when the service next
  // needs servicing where that work has moved it (the wait asks next_deadline() only once a
  // round, before this turn), else nothing.
  virtual std::optional<Instant> before_sleep(Instant now, Instant next_round) {
    (void)now;
    (void)next_round;
    return std::nullopt;
  }
  // Called after every round, before the wait asks its `done`: a service whose line has gone
  // ends the wait here by throwing, whatever the wait is for (a timed pause, a key).
  virtual void after_round() {}
  // A descriptor whose input wakes the wait, or -1.
  virtual int wait_fd() const { return -1; }
  // The sleep just ended saw wait_fd() readable, or ended (`ended`: a hang-up or an error).
  // Called before service(); without it there is nothing to read.
  virtual void wait_fd_ready(bool ended) { (void)ended; }
};

// Work that has only its turn before each sleep: the screen's drawing, so that the screen is up
// to date while the program waits.
class BeforeSleep final : public Service {
 public:
  explicit BeforeSleep(std::function<void()> work) : work_(std::move(work)) {}
  void service(Instant) override {}
  Instant next_deadline() override { return kNever; }
  std::optional<Instant> before_sleep(Instant, Instant) override {
    work_();
    return std::nullopt;
  }

 private:
  std::function<void()> work_;
};

// Where key presses go the moment they are seen.
class KeySink {
 public:
  virtual ~KeySink() = default;
  virtual void key_pressed(const Key& key) = 0;
};

// Owns nothing; ties the clock, the terminal and the services together.
class Runtime {
 public:
  // A service's place in the rounds, for as long as the registration lives.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept { *this = std::move(other); }
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { reset(); }
    // Takes the service out of the rounds now.
    void reset();
    explicit operator bool() const { return runtime_ != nullptr; }

   private:
    friend class Runtime;
    Registration(Runtime* runtime, Service* service) : runtime_(runtime), service_(service) {}
    Runtime* runtime_ = nullptr;
    Service* service_ = nullptr;
  };

  Runtime(Clock& clock, Terminal& terminal) : clock_(clock), terminal_(terminal) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The service is serviced in every round until the registration is reset or destroyed.
  [[nodiscard]] Registration add_service(Service& service);
  void set_key_sink(KeySink* sink) { key_sink_ = sink; }

  // Services everything, records keys, and sleeps until `done()` holds or `deadline` has
  // come. `done` is asked after every round of servicing; it may throw to end the wait, as
  // each service's after_round() may before it.
  // The terminal and the services' descriptors are read only when the sleep saw them ready.
  void wait_until(Instant deadline, const std::function<bool()>& done);

  Instant now() { return clock_.now(); }
  Clock& clock() { return clock_; }
  Terminal& terminal() { return terminal_; }

 private:
  void remove_service(Service* service);
  // One round: what the last sleep saw, then every service, then the keys.
  void service_round(const Woken& woken, const std::vector<Service*>& fd_owners);
  // Asks each service once when it next needs servicing (into `deadlines`, by place) and gives
  // each its turn before the sleep, told when the wait would wake next.
  void turn_before_sleep(Instant now, Instant deadline, std::vector<Instant>& deadlines);
  // Sleeps until the wait's end, a key of the terminal's or a service's deadline, or input on
  // the descriptors it gathers (with their owners, nullptr for the terminal).
  Woken sleep_for_round(Instant now, Instant deadline, const std::vector<Instant>& deadlines,
                        std::vector<int>& fds, std::vector<Service*>& fd_owners);
  // Sleeps to the earlier of a hard and a soft deadline: softly where no hard one can fall
  // within the soft sleep's slip.
  Woken sleep(Instant now, Instant hard, Instant soft, std::span<const int> fds);

  Clock& clock_;
  Terminal& terminal_;
  // A service may leave during a round (a link that closes): its place is emptied then and
  // the list closed up after the round.
  std::vector<Service*> services_;
  int rounds_running_ = 0;
  KeySink* key_sink_ = nullptr;
};

}  // namespace kesta
