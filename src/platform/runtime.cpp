#include "platform/runtime.h"

#include <algorithm>

namespace kesta {

void Runtime::add_service(Service* service) { services_.push_back(service); }

void Runtime::remove_service(Service* service) { std::erase(services_, service); }

void Runtime::service_once() {
  const Instant now = clock_.now();
  // A service may remove itself (a link that closes), so walk a copy.
  const std::vector<Service*> services = services_;
  for (Service* s : services) s->service(now);
  while (auto key = terminal_.read_key()) {
    if (key_sink_ != nullptr) key_sink_->key_pressed(*key);
  }
}

void Runtime::wait_until(Instant deadline, const std::function<bool()>& done) {
  for (;;) {
    service_once();
    if (done()) return;
    const Instant now = clock_.now();
    if (now >= deadline) return;
    if (before_sleep_) before_sleep_();
    Instant wake = std::min(deadline, terminal_.next_key_time());
    std::vector<int> fds;
    if (terminal_.input_fd() >= 0) fds.push_back(terminal_.input_fd());
    for (Service* s : services_) {
      wake = std::min(wake, s->next_deadline());
      if (s->wait_fd() >= 0) fds.push_back(s->wait_fd());
    }
    clock_.sleep_until(std::max(wake, now), fds);
  }
}

}  // namespace kesta
