#include "sim/faults.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "sim/controller.h"

namespace pl790 {

namespace {

constexpr Nanos kSecond = 1'000'000'000;

// Digits with at most nine decimals after a point, in nanoseconds; nullopt past `max`.
std::optional<Nanos> read_seconds(std::string_view s, Nanos max) {
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? "" : s.substr(point + 1);
  const auto digits = [](std::string_view d) {
    return std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || !digits(whole) || !digits(part) || part.size() > 9) return std::nullopt;
  if (point != std::string_view::npos && part.empty()) return std::nullopt;
  if (whole.size() > 7) return std::nullopt;
  Nanos t = 0;
  for (char c : whole) t = t * 10 + (c - '0');
  t *= kSecond;
  Nanos scale = kSecond;
  for (char c : part) {
    scale /= 10;
    t += (c - '0') * scale;
  }
  if (t > max) return std::nullopt;
  return t;
}

std::optional<std::uint64_t> read_count(std::string_view s) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || n == 0) return std::nullopt;
  return n;
}

constexpr char kSecondsForm[] = "a time in seconds such as 2 or 0.25, up to 1000000";

// Each reads the value after a form's word into `f`, or says what is wrong with it.
using Problem = std::optional<std::string>;

Problem read_byte(std::string_view v, Fault& f) {
  const auto count = read_count(v);
  if (!count) return "N must be a byte's number, from 1";
  f.byte = *count;
  return std::nullopt;
}

Problem read_window(std::string_view v, Fault& f) {
  const std::size_t plus = v.find('+');
  const auto at = read_seconds(v.substr(0, plus), kMaxFaultTime);
  if (!at) return std::string("T must be ") + kSecondsForm;
  f.at = *at;
  if (plus == std::string_view::npos) return std::nullopt;
  const auto length = read_seconds(v.substr(plus + 1), kMaxFaultTime);
  if (!length || *length == 0) return std::string("D must be ") + kSecondsForm + ", not 0";
  f.length = *length;
  return std::nullopt;
}

Problem read_moment(std::string_view v, Fault& f) {
  const auto at = read_seconds(v, kMaxFaultTime);
  if (!at) return std::string("T must be ") + kSecondsForm;
  f.at = *at;
  return std::nullopt;
}

Problem read_nothing(std::string_view v, Fault&) {
  if (!v.empty()) return "mute takes no value";
  return std::nullopt;
}

Problem read_delay(std::string_view v, Fault& f) {
  const auto delay = read_seconds(v, kMaxFaultTime);
  if (!delay) return std::string("D must be ") + kSecondsForm;
  f.delay = *delay;
  return std::nullopt;
}

Problem read_reply(std::string_view v, Fault& f) {
  const std::size_t colon = v.find(':');
  const std::string_view number = v.substr(0, colon);
  int n = -1;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (colon == std::string_view::npos || number.empty() || ec != std::errc() ||
      end != number.data() + number.size() || n < 0 || n >= kRegisters) {
    return "R must be a register, 0 to " + std::to_string(kRegisters - 1) +
           ", and a colon follow it";
  }
  const std::string_view text = v.substr(colon + 1);
  // The reply is one item: a blank, a comma or a carriage return would end it early.
  const bool printable =
      std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~' && c != ','; });
  if (text.empty() || text.size() > kMaxReplyText || !printable) {
    return "TEXT must be 1 to " + std::to_string(kMaxReplyText) +
           " printable characters, no blank or comma";
  }
  f.reg = n;
  f.text = std::string(text);
  return std::nullopt;
}

Problem read_factor(std::string_view v, Fault& f) {
  // The factor reads as seconds do: its thousandths are what count.
  constexpr Nanos kThousandth = kSecond / 1000;
  const auto factor = read_seconds(v, Nanos{kMaxSlowPermille} * kThousandth);
  if (!factor || *factor % kThousandth != 0 || *factor < kSecond) {
    return "F must be a factor from 1 to 1000, with up to three decimals";
  }
  f.permille = static_cast<std::uint32_t>(*factor / kThousandth);
  return std::nullopt;
}

struct Form {
  std::string_view word;  // up to the value
  Fault::Kind kind;
  Problem (*read)(std::string_view value, Fault& f);
};

// "mute" is a word of its own: "mute" followed by anything is refused by its reader.
constexpr Form kForms[] = {
    {"drop@", Fault::Kind::kDrop, read_byte},        {"flip@", Fault::Kind::kFlip, read_byte},
    {"cts-low@", Fault::Kind::kCtsLow, read_window}, {"hangup@", Fault::Kind::kHangup, read_moment},
    {"mute", Fault::Kind::kMute, read_nothing},      {"late=", Fault::Kind::kLate, read_delay},
    {"reply=", Fault::Kind::kReply, read_reply},     {"slow=", Fault::Kind::kSlow, read_factor},
};

}  // namespace

std::variant<Fault, std::string> parse_fault(std::string_view given) {
  const auto bad = [given](const std::string& why) {
    return "bad --fault '" + std::string(given) + "': " + why;
  };
  for (const Form& form : kForms) {
    if (!given.starts_with(form.word)) continue;
    Fault f{};
    f.kind = form.kind;
    f.given = std::string(given);
    if (auto problem = form.read(given.substr(form.word.size()), f)) return bad(*problem);
    return f;
  }
  return bad(
      "not one of drop@N, flip@N, cts-low@T, cts-low@T+D, hangup@T, mute, late=D, "
      "reply=R:TEXT, slow=F");
}

Faults::Faults(std::vector<Fault> faults) : faults_(std::move(faults)) {
  struck_.resize(faults_.size());
  for (std::size_t k = 0; k < faults_.size(); ++k) {
    struck_[k].given = faults_[k].given;
    if (faults_[k].kind == Fault::Kind::kSlow) slow_ = std::max(slow_, faults_[k].permille);
  }
}

void Faults::strike(std::size_t index, Nanos at) {
  Struck& s = struck_[index];
  if (s.times++ == 0) s.first = at - first_byte_;
}

std::optional<std::uint8_t> Faults::on_byte(std::uint8_t byte, Nanos at) {
  if (first_byte_ == kNoTime) first_byte_ = at;
  ++received_;
  bool lost = false;
  for (std::size_t k = 0; k < faults_.size(); ++k) {
    const Fault& f = faults_[k];
    if (f.byte != received_) continue;
    if (f.kind == Fault::Kind::kDrop) {
      lost = true;
      strike(k, at);
    } else if (f.kind == Fault::Kind::kFlip) {
      byte ^= 0x01;
      strike(k, at);
    }
  }
  if (lost) return std::nullopt;
  return byte;
}

bool Faults::cts_held_low(Nanos t) const {
  for (const Fault& f : faults_) {
    if (f.kind != Fault::Kind::kCtsLow) continue;
    const Nanos from = absolute(f.at);
    if (from != kNoTime && t >= from && (f.length == kNoTime || t - from < f.length)) return true;
  }
  return false;
}

Nanos Faults::cts_free_from(Nanos t) const {
  // Windows may overlap or touch: step to each one's end until none holds. Each step passes
  // one window's end, so it ends after as many steps as there are faults.
  for (std::size_t step = 0; step <= faults_.size() && t != kNoTime; ++step) {
    Nanos end = t;
    for (const Fault& f : faults_) {
      if (f.kind != Fault::Kind::kCtsLow) continue;
      const Nanos from = absolute(f.at);
      if (from == kNoTime || t < from) continue;
      if (f.length == kNoTime) return kNoTime;
      if (t - from < f.length) end = std::max(end, from + f.length);
    }
    if (end == t) return t;
    t = end;
  }
  return t;
}

Nanos Faults::next_cts_change(Nanos t) const {
  Nanos next = kNoTime;
  for (const Fault& f : faults_) {
    if (f.kind != Fault::Kind::kCtsLow) continue;
    const Nanos from = absolute(f.at);
    if (from == kNoTime) continue;
    if (from > t) next = std::min(next, from);
    if (f.length != kNoTime && from + f.length > t) next = std::min(next, from + f.length);
  }
  return next;
}

Nanos Faults::hangup_at() const {
  Nanos at = kNoTime;
  for (const Fault& f : faults_) {
    if (f.kind == Fault::Kind::kHangup) at = std::min(at, absolute(f.at));
  }
  return at;
}

void Faults::hung_up(Nanos t) {
  for (std::size_t k = 0; k < faults_.size(); ++k) {
    if (faults_[k].kind == Fault::Kind::kHangup && absolute(faults_[k].at) <= t) strike(k, t);
  }
}

std::optional<Faults::Reply> Faults::on_reply(int n, std::string bytes, Nanos ready) {
  Reply reply{std::move(bytes), ready};
  bool muted = false;
  for (std::size_t k = 0; k < faults_.size(); ++k) {
    const Fault& f = faults_[k];
    if (f.kind == Fault::Kind::kMute) {
      muted = true;
      strike(k, ready);
    } else if (f.kind == Fault::Kind::kLate) {
      reply.ready += f.delay;
      strike(k, ready);
    } else if (f.kind == Fault::Kind::kReply && f.reg == n) {
      reply.bytes = f.text + "\r";
      strike(k, ready);
    }
  }
  if (muted) return std::nullopt;
  return reply;
}

std::vector<Struck> Faults::struck(Nanos now) const {
  std::vector<Struck> out;
  for (std::size_t k = 0; k < faults_.size(); ++k) {
    const Fault& f = faults_[k];
    Struck s = struck_[k];
    if (f.kind == Fault::Kind::kCtsLow && absolute(f.at) <= now) s = {f.given, 1, f.at};
    // The factor holds from the start: it strikes with the first byte's work.
    if (f.kind == Fault::Kind::kSlow && f.permille > 1000 && first_byte_ != kNoTime) {
      s = {f.given, 1, 0};
    }
    if (s.times > 0) out.push_back(std::move(s));
  }
  return out;
}

std::string fault_seconds(Nanos t) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(t / kSecond),
                static_cast<long long>(t % kSecond / 1'000'000));
  return text;
}

}  // namespace pl790
