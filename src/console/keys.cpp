/*
 * Keeps the queue of due presses in step with the flags of each key. Binding, arming and pressing
 * can make a remembered press due, so they finish with queue_pressed, while holding and disarming
 * take the key off the queue. take_event holds a key for as long as its handler runs.
 */
#include "console/keys.h"

#include <algorithm>

namespace kesta {

void KeyEvents::bind_key(FunctionKey key, KeyHandler handler) {
  rec(key).handler = std::move(handler);
  queue_pressed();
}

void KeyEvents::arm_key(FunctionKey key) {
  KeyRecord& r = rec(key);
  r.armed = true;
  r.held = false;
  queue_pressed();
}

void KeyEvents::hold_key(FunctionKey key) {
  rec(key).held = true;
  unqueue(key);  // a queued press goes back to remembered
}

void KeyEvents::disarm_key(FunctionKey key) {
  KeyRecord& r = rec(key);
  r.armed = false;
  r.held = false;
  r.pressed = false;
  unqueue(key);
}

bool KeyEvents::press(FunctionKey key) {
  KeyRecord& r = rec(key);
  if (!r.armed && !r.held) return false;
  r.pressed = true;
  queue_pressed();
  return true;
}

void KeyEvents::queue_pressed() {
  for (FunctionKey key : {FunctionKey::kF1, FunctionKey::kF2}) {
    const KeyRecord& r = rec(key);
    if (r.pressed && r.armed && !r.held && r.handler &&
        std::find(queue_.begin(), queue_.end(), key) == queue_.end()) {
      queue_.push_back(key);
    }
  }
}

void KeyEvents::unqueue(FunctionKey key) { std::erase(queue_, key); }

void KeyEvents::take_event() {
  if (queue_.empty()) return;
  const FunctionKey key = queue_.front();
  queue_.pop_front();
  KeyRecord& r = rec(key);
  // Cleared before the handler runs, so that a press during it counts as a new one and waits, the
  // key being held.
  r.pressed = false;
  r.held = true;
  // The handler may bind another one while it runs: keep this one alive.
  const KeyHandler handler = r.handler;
  handler();
  // False if the handler disarmed its own key, which then stays off.
  if (r.armed) {
    r.held = false;
    queue_pressed();
  }
}

}  // namespace kesta
