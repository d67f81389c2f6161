/*
 * Plays a scripted keyboard. Timed keys, conditional keys and answers all pass through the queue
 * due_, from which read_key() hands out one key per call, while next_key_time() tells the program
 * when to look again.
 */
#include "testing/virtual/virtual_terminal.h"

#include <algorithm>

namespace kesta {

std::vector<Key> keys_of(const std::string& text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(Key::character(c));
  return keys;
}

void VirtualTerminal::press_at(Instant at, Key key) { timed_.push_back({at, key}); }

void VirtualTerminal::type_at(Instant at, const std::string& text) {
  for (const Key& k : keys_of(text)) press_at(at, k);
}

void VirtualTerminal::press_when(std::function<bool()> condition, Key key) {
  conditional_.push_back({std::move(condition), key});
}

void VirtualTerminal::answer(const std::string& text) { answer_after(Duration{0}, text); }

void VirtualTerminal::answer_after(Duration delay, const std::string& text) {
  std::vector<Key> keys = keys_of(text);
  keys.push_back({KeyCode::kEnter, 0});
  answers_.push_back({std::move(keys), delay});
}

void VirtualTerminal::answer_keys(std::vector<Key> keys) {
  answers_.push_back({std::move(keys), Duration{0}});
}

void VirtualTerminal::draw(const ScreenCells&, int, int) { ++draws_; }

void VirtualTerminal::show_input_cursor(bool visible) {
  input_cursor_ = visible;
  // Each call with true uses up one answer, even if the cursor is already shown.
  if (visible && !answers_.empty()) {
    const Answer& a = answers_.front();
    for (const Key& k : a.keys) {
      if (a.delay == Duration{0}) {
        due_.push_back(k);
      } else {
        // The keys all get the same instant; read_key() then releases them one per call, in typing
        // order.
        press_at(clock_.now() + a.delay, k);
      }
    }
    answers_.pop_front();
  }
}

std::optional<Key> VirtualTerminal::read_key() {
  const Instant now = clock_.now();
  for (auto it = timed_.begin(); it != timed_.end(); ++it) {
    if (it->at <= now) {
      due_.push_back(it->key);
      timed_.erase(it);
      // The erase invalidates the iterator, so the loop must stop after one key.
      break;
    }
  }
  for (auto it = conditional_.begin(); it != conditional_.end(); ++it) {
    if (it->condition()) {
      due_.push_back(it->key);
      conditional_.erase(it);
      break;
    }
  }
  if (due_.empty()) return std::nullopt;
  const Key k = due_.front();
  due_.pop_front();
  return k;
}

Instant VirtualTerminal::next_key_time() const {
  if (!due_.empty()) return clock_.now();
  // Conditional keys have no known time and are left out; something else must wake the program for
  // them.
  Instant next = kNever;
  for (const Timed& t : timed_) next = std::min(next, t.at);
  return next;
}

}  // namespace kesta
