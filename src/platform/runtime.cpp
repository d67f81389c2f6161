#include "platform/runtime.h"

#include <algorithm>
#include <utility>

namespace kesta {

Runtime::Registration& Runtime::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    runtime_ = std::exchange(other.runtime_, nullptr);
    service_ = std::exchange(other.service_, nullptr);
  }
  return *this;
}

void Runtime::Registration::reset() {
  if (runtime_ == nullptr) return;
  std::exchange(runtime_, nullptr)->remove_service(service_);
  service_ = nullptr;
}

Runtime::Registration Runtime::add_service(Service& service) {
  services_.push_back(&service);
  return Registration(this, &service);
}

void Runtime::remove_service(Service* service) {
  if (rounds_running_ > 0) {
    std::replace(services_.begin(), services_.end(), service, static_cast<Service*>(nullptr));
  } else {
    std::erase(services_, service);
  }
}

void Runtime::service_round(const Woken& woken, const std::vector<Service*>& fd_owners) {
  const Instant now = clock_.now();
  // Read when it has no descriptor to wake the wait, when the wait saw it, or when a key of
  // its own (a scripted one, the unattended operator's) has come due.
  bool terminal_ready = terminal_.input_fd() < 0 || terminal_.next_key_time() <= now;
  {
    struct Running {
      Runtime& r;
      explicit Running(Runtime& runtime) : r(runtime) { ++r.rounds_running_; }
      ~Running() {
        if (--r.rounds_running_ == 0) std::erase(r.services_, nullptr);
      }
    } running(*this);
    for (std::size_t i = 0; i < fd_owners.size(); ++i) {
      if (!woken.is_ready(i)) continue;
      Service* owner = fd_owners[i];
      if (owner == nullptr) {
        terminal_ready = true;
      } else if (std::find(services_.begin(), services_.end(), owner) != services_.end()) {
        owner->wait_fd_ready(woken.has_ended(i));
      }
    }
    // By index: a service may join or leave during the round.
    for (std::size_t i = 0; i < services_.size(); ++i) {
      if (services_[i] != nullptr) services_[i]->service(now);
    }
  }
  if (!terminal_ready) return;
  while (auto key = terminal_.read_key()) {
    if (key_sink_ != nullptr) key_sink_->key_pressed(*key);
  }
}

void Runtime::turn_before_sleep(Instant now, Instant deadline, std::vector<Instant>& deadlines) {
  Instant next = std::min(deadline, terminal_.next_key_time());
  deadlines.clear();
  for (Service* s : services_) {
    deadlines.push_back(s != nullptr ? s->next_deadline() : kNever);
    next = std::min(next, deadlines.back());
  }
  // The work before the sleep may move a service's deadline (an RX line the trace ends) or
  // the terminal's (a key planned as the screen is drawn): each says so, the terminal is
  // asked again.
  for (std::size_t i = 0; i < services_.size(); ++i) {
    if (services_[i] == nullptr) continue;
    const auto moved = services_[i]->before_sleep(now, next);
    if (i >= deadlines.size()) {
      deadlines.push_back(services_[i]->next_deadline());  // joined during the turn
    } else if (moved) {
      deadlines[i] = *moved;
    }
  }
}

Woken Runtime::sleep_for_round(Instant now, Instant deadline, const std::vector<Instant>& deadlines,
                               std::vector<int>& fds, std::vector<Service*>& fd_owners) {
  Instant hard = std::min(deadline, terminal_.next_key_time());
  Instant soft = kNever;
  fds.clear();
  fd_owners.clear();
  if (terminal_.input_fd() >= 0) {
    fds.push_back(terminal_.input_fd());
    fd_owners.push_back(nullptr);
  }
  // A service that left during the turn has moved the others' places: they are asked again.
  const bool in_place = deadlines.size() == services_.size();
  for (std::size_t i = 0; i < services_.size(); ++i) {
    Service* s = services_[i];
    if (s == nullptr) continue;  // left during a round this wait runs inside
    Instant& wake = s->deadline_is_soft() ? soft : hard;
    wake = std::min(wake, in_place ? deadlines[i] : s->next_deadline());
    if (s->wait_fd() >= 0) {
      fds.push_back(s->wait_fd());
      fd_owners.push_back(s);
    }
  }
  return sleep(now, hard, soft, fds);
}

void Runtime::wait_until(Instant deadline, const std::function<bool()>& done) {
  // Nothing has been seen on any descriptor yet: the first round reads none of them.
  Woken woken;
  // Local: a nested wait (a closing link's, a handler's) has descriptors of its own.
  std::vector<int> fds;
  std::vector<Service*> fd_owners;  // nullptr: the terminal
  std::vector<Instant> deadlines;   // each service's, asked once a round
  for (;;) {
    service_round(woken, fd_owners);
    // By index: one that ends the wait closes what is open, and services leave.
    for (std::size_t i = 0; i < services_.size(); ++i) {
      if (services_[i] != nullptr) services_[i]->after_round();
    }
    if (done()) return;
    const Instant now = clock_.now();
    if (now >= deadline) return;
    turn_before_sleep(now, deadline, deadlines);
    woken = sleep_for_round(now, deadline, deadlines, fds, fd_owners);
  }
}

Woken Runtime::sleep(Instant now, Instant hard, Instant soft, std::span<const int> fds) {
  if (soft < hard) {
    const Instant at = std::max(soft, now);
    if (hard == kNever || hard - at > soft_slip(at - now)) return clock_.sleep_until_soft(at, fds);
  }
  return clock_.sleep_until(std::max(std::min(hard, soft), now), fds);
}

}  // namespace kesta
