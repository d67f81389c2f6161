// The one wait: every wait of the program, timed or not, goes through Runtime::wait_until.
#pragma once

#include <functional>
#include <vector>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace kesta {

// Something the program keeps moving while it waits: the part of the program that plays the
// serial port's interrupt handling, a simulated wire, a simulated controller.
class Service {
 public:
  virtual ~Service() = default;
  // Does whatever is due at `now`.
  virtual void service(Instant now) = 0;
  // When it next needs servicing without input arriving.
  virtual Instant next_deadline() = 0;
  // A descriptor whose input wakes the wait, or -1.
  virtual int wait_fd() const { return -1; }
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
  Runtime(Clock& clock, Terminal& terminal) : clock_(clock), terminal_(terminal) {}

  void add_service(Service* service);
  void remove_service(Service* service);
  void set_key_sink(KeySink* sink) { key_sink_ = sink; }
  // Called before every sleep, so that the screen is up to date while the program waits.
  void set_before_sleep(std::function<void()> hook) { before_sleep_ = std::move(hook); }

  // Services everything, records keys, and sleeps until `done()` holds or `deadline` has
  // come. `done` is asked after every round of servicing; it may throw to end the wait.
  void wait_until(Instant deadline, const std::function<bool()>& done);
  // One round of servicing without sleeping.
  void service_once();

  Instant now() { return clock_.now(); }
  Clock& clock() { return clock_; }
  Terminal& terminal() { return terminal_; }

 private:
  Clock& clock_;
  Terminal& terminal_;
  std::vector<Service*> services_;
  KeySink* key_sink_ = nullptr;
  std::function<void()> before_sleep_;
};

}  // namespace kesta
