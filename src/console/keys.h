// F1 and F2 as events: the two key records and the event queue.
#pragma once

#include <array>
#include <deque>
#include <functional>

namespace kesta {

enum class FunctionKey { kF1 = 0, kF2 = 1 };

using KeyHandler = std::function<void()>;

// One function key. Off: neither flag; armed: a press becomes an event; held: a press is
// remembered but not taken.
struct KeyRecord {
  bool armed = false;
  bool held = false;
  bool pressed = false;  // one flag: several presses count as one
  KeyHandler handler;
};

// The key records and the queue of events due to be taken. Presses are recorded the moment
// they are seen; events are taken only at step boundaries (take_event), where the handler runs
// as a subroutine of the interrupted sequence.
class KeyEvents {
 public:
  void bind_key(FunctionKey key, KeyHandler handler);
  void arm_key(FunctionKey key);
  void hold_key(FunctionKey key);
  void disarm_key(FunctionKey key);

  // A key went down. Returns false when the key is off: then it is an ordinary keystroke.
  bool press(FunctionKey key);
  bool event_due() const { return !queue_.empty(); }
  // Takes the oldest event, if any, and runs its handler. A handler that never returns
  // (it throws) leaves its key held.
  void take_event();

  const KeyRecord& record(FunctionKey key) const { return keys_[index(key)]; }

 private:
  static int index(FunctionKey key) { return static_cast<int>(key); }
  KeyRecord& rec(FunctionKey key) { return keys_[index(key)]; }
  // Puts every remembered press of an armed, unheld key with a handler on the queue, once.
  void queue_pressed();
  void unqueue(FunctionKey key);

  std::array<KeyRecord, 2> keys_;
  std::deque<FunctionKey> queue_;
};

}  // namespace kesta
