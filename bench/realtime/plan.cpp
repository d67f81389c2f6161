/*
 * Plays the whole demo in a virtual world against a modelled controller and keeps what a real run
 * is measured by: the sends, the gaps made up of nothing but waits, and the stretches between the
 * operator's answers. The recorder has to watch both the link and the waits before the run starts,
 * as it builds gaps from the two together. Its result is moved out once, at the end.
 */
#include "realtime/plan.h"

#include <filesystem>

#include "app/controller_peer.h"
#include "sections/sections.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace kesta::bench {

namespace {

// The sends as a trace would stamp them, the waits, and where the operator answered a line:
// a gap across an answer is the operator's, not a wait's.
class Recorder final : public TrafficObserver, public WaitObserver {
 public:
  explicit Recorder(VirtualWorld& world) : world_(world) {}

  void on_open(Instant at, std::string_view) override { origin_ = at; }
  void on_send(Instant at, Form, std::string_view bytes) override {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - origin_).count();
    const std::size_t answers = world_.terminal.answers_left();
    // Only a gap that the waits explain exactly is kept: waits of 20 and 30 ms between sends 50 ms
    // apart give 50,000 µs and 2 waits, while sends 55 ms apart give no entry.
    const bool clean = !sends_.empty() && answers == answers_at_last_ && waits_since_ > 0 &&
                       at - last_at_ == waited_since_;
    // An answer used up since the last send opens a new stretch. The size is the index of the send
    // about to be stored, so `second` ends up at the stretch's last send.
    if (sends_.empty() || answers != answers_at_last_) {
      plan_.stretches.push_back({sends_.size(), sends_.size()});
    }
    plan_.stretches.back().second = sends_.size();
    sends_.push_back({us, std::string(bytes)});
    if (clean) {
      plan_.gaps.push_back(
          {sends_.size() - 1,
           std::chrono::duration_cast<std::chrono::microseconds>(waited_since_).count(),
           waits_since_});
    }
    answers_at_last_ = answers;
    last_at_ = at;
    waits_since_ = 0;
    waited_since_ = Duration::zero();
  }
  void on_receive(Instant, std::uint8_t) override {}
  void on_wait(Instant start, int, Instant end) override {
    ++waits_since_;
    waited_since_ += end - start;
  }

  Plan take() {
    plan_.sends = std::move(sends_);
    return std::move(plan_);
  }

 private:
  VirtualWorld& world_;
  Instant origin_{0};
  std::vector<TracedSend> sends_;
  Plan plan_;
  std::size_t answers_at_last_ = 0;
  Instant last_at_{0};
  int waits_since_ = 0;
  Duration waited_since_{0};
};

}  // namespace

Plan plan_run(bool cts_used, int range_start, int range_end, int scroll_seconds,
              const char* data_dir) {
  ControllerPeer controller;
  VirtualWorld world;
  world.wire.forward_to(&controller);
  add_shipped_pictures(world.files, data_dir);
  Recorder recorder(world);
  world.link.add_observer(&recorder);
  world.waits.add_observer(&recorder);
  // Answers are queued ahead and used up in turn, so they must stand in the order in which the
  // demo asks.
  world.terminal.answer(cts_used ? "y" : "n");
  for (int i = 0; i < 5; ++i) world.terminal.answer("");
  world.terminal.answer(std::to_string(range_start));
  world.terminal.answer(std::to_string(range_end));
  world.terminal.answer("");  // LCD6's prompt
  press_f2_in_scroll_test(world, std::chrono::seconds(scroll_seconds));
  world.run([&] { run_demo(world.demo, demo_sections()); });
  return recorder.take();
}

}  // namespace kesta::bench
