// The faults of --fault, and a controller that shows the faults read while a host's bytes
// arrive: faults one a line, then an empty line, then the bytes. A fault that reads must read
// back the same; CTS must rise where the faults say it is free; nothing may hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/controller.h"
#include "sim/faults.h"

namespace {

using pl790::Nanos;

void check_cts(const pl790::Faults& faults, Nanos t) {
  const Nanos free = faults.cts_free_from(t);
  if (free < t || (free != pl790::kNoTime && faults.cts_held_low(free))) std::abort();
  const Nanos change = faults.next_cts_change(t);
  if (change <= t) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t end = input.find("\n\n");
  std::string_view texts = input.substr(0, end);
  const std::string_view bytes = end == std::string_view::npos ? "" : input.substr(end + 2);
  std::vector<pl790::Fault> faults;
  while (!texts.empty() && faults.size() < pl790::kMaxFaults) {
    const std::size_t eol = texts.find('\n');
    const std::string_view given = texts.substr(0, eol);
    texts = eol == std::string_view::npos ? "" : texts.substr(eol + 1);
    const auto parsed = pl790::parse_fault(given);
    const auto* fault = std::get_if<pl790::Fault>(&parsed);
    if (fault == nullptr) {
      if (std::get<std::string>(parsed).find(std::string(given)) == std::string::npos) {
        std::abort();  // the message names the fault
      }
      continue;
    }
    const auto again = pl790::parse_fault(fault->given);
    const auto* same = std::get_if<pl790::Fault>(&again);
    if (same == nullptr || same->kind != fault->kind || same->at != fault->at ||
        same->length != fault->length || same->byte != fault->byte || same->text != fault->text ||
        same->permille != fault->permille) {
      std::abort();
    }
    faults.push_back(*fault);
  }
  pl790::Controller c;
  c.set_faults(pl790::Faults(faults));
  Nanos t = 0;
  for (unsigned char b : bytes) {
    t += pl790::kByteTime;
    c.receive(b, t);
    check_cts(c.faults(), t);
    if (!c.cts() && c.next_cts_rise() <= t) std::abort();
    c.take_output();
  }
  const Nanos ready = c.next_reply_ready();
  if (ready != pl790::kNoTime) {
    c.advance(ready);
    if (c.take_output().empty()) std::abort();  // the reply foreseen is there
  }
  c.struck();
  return 0;
}
