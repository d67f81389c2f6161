#include "judge/judge.h"

#include <limits>

namespace kesta {

namespace {

constexpr char kCr = '\r';

pl790::Nanos model_time(Instant at, Instant origin) { return (at - origin).count(); }

std::string without_cr(std::string s) {
  if (!s.empty() && s.back() == kCr) s.pop_back();
  return s;
}

}  // namespace

Judge::Judge(CheckRecord& record) : record_(record) {}

Judge::~Judge() = default;

void Judge::on_open(Instant at, std::string_view open_string) {
  // A link opened again (a script's or a repeated run's) meets a controller switched on anew.
  origin_ = at;
  model_ = std::make_unique<pl790::Controller>();
  wire_.emplace(*model_, open_string == kOpenStringCts, std::vector<pl790::Nanos>{},
                pl790::SnapshotFn{}, true);
  reply_.clear();
  reply_open_ = false;
}

void Judge::on_send(Instant at, Form, std::string_view bytes) {
  if (!wire_) return;
  const pl790::Nanos t = model_time(at, origin_);
  for (char c : bytes) wire_->send(static_cast<std::uint8_t>(c), t);
}

void Judge::on_receive(Instant at, std::uint8_t byte) {
  if (!reply_open_) {
    reply_open_ = true;
    reply_at_ = at;
    reply_.clear();
  }
  if (reply_.size() < kReplyKept) reply_ += static_cast<char>(byte);
  if (byte != kCr) return;
  reply_open_ = false;
  judge_reply(at, without_cr(std::move(reply_)));
  reply_.clear();
}

void Judge::judge_reply(Instant at, const std::string& reply) {
  std::optional<pl790::Controller::Read> model;
  if (wire_) {
    // The controller may have answered sooner than the model works; what the model answers
    // to the same bytes does not depend on when it is asked.
    wire_->run_until(model_time(at, origin_));
    wire_->run_to_reply();
    model = wire_->take_read();
  }
  record_.count_checked();
  const std::string expected = model ? without_cr(model->bytes) : std::string();
  if (model && expected == reply) return;
  record_.add(Difference{model ? "register " + std::to_string(model->reg) : "unasked reply", reply,
                         expected, record_.section(), reply_at_ - origin_, ""});
}

void Judge::finish(bool completed) {
  if (!completed || !wire_) return;
  if (reply_open_) {
    reply_open_ = false;
    judge_reply(reply_at_, reply_);
  }
  wire_->run_until(std::numeric_limits<pl790::Nanos>::max());
  while (auto model = wire_->take_read()) {
    record_.count_checked();
    record_.add(Difference{"register " + std::to_string(model->reg), "", without_cr(model->bytes),
                           record_.section(), Duration{0}, ""});
  }
}

const pl790::Controller* Judge::model_at(Instant at) {
  if (!wire_) return nullptr;
  wire_->run_until(at == kNever ? std::numeric_limits<pl790::Nanos>::max()
                                : model_time(at, origin_));
  return model_.get();
}

pl790::Stats Judge::model_stats() const { return model_ ? model_->stats() : pl790::Stats{}; }

}  // namespace kesta
