// The judge of a run: one more observer of the link. It feeds every byte sent to a software
// PL790 of its own, at the times the bytes cross the wire, and compares each reply of the
// controller with the model's reply at that moment. It knows nothing of the demonstration: the
// program tells its CheckRecord which part of the run is under way, for the record only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "judge/check_record.h"
#include "link/controller_link.h"
#include "sim/controller.h"
#include "sim/wire_model.h"

namespace kesta {

class Judge final : public TrafficObserver {
 public:
  // Bytes kept of one reply of the controller: a reply is four; one that never ends is cut.
  static constexpr std::size_t kReplyKept = 64;

  explicit Judge(CheckRecord& record);
  ~Judge() override;
  Judge(const Judge&) = delete;
  Judge& operator=(const Judge&) = delete;

  void on_open(Instant at, std::string_view open_string) override;
  void on_send(Instant at, Form form, std::string_view bytes) override;
  void on_receive(Instant at, std::uint8_t byte) override;

  // At the end of the run. When it went to its end, a reply the model made and the controller
  // never sent is a difference too, and so is one the controller began and never ended.
  void finish(bool completed);

  // The model's own counts: bytes it lost and lines it refused, as the controller would have.
  pl790::Stats model_stats() const;
  // The model as it stands at `at`, its work due by then done (nullptr before the link
  // opened); at kNever, once it has done everything it was sent.
  const pl790::Controller* model_at(Instant at);

 private:
  void judge_reply(Instant at, const std::string& reply);

  CheckRecord& record_;
  // On the heap: the controller's text screen draws on its own display, so it never moves.
  std::unique_ptr<pl790::Controller> model_;
  std::optional<pl790::WireModel> wire_;
  Instant origin_{0};
  std::string reply_;  // the controller's reply under way, as far as kept
  bool reply_open_ = false;
  Instant reply_at_{0};
};

}  // namespace kesta
