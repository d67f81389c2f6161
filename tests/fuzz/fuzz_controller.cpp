// The software PL790 as a hostile host drives it: the input's bytes arrive back to back at
// 9600 bit/s, except that a 0xFF byte followed by a count lets that many tenths of a second
// pass first (so that the controller's buffer drains, CTS rises and replies go out). Every
// command line is also parsed on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/command.h"
#include "sim/controller.h"

namespace {

constexpr pl790::Nanos kByteTime = 1'041'667;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pl790::Controller controller;
  pl790::Nanos now = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      now += data[++i] * 100 * pl790::kMillisecond;
      controller.advance(now);
      continue;
    }
    now += kByteTime;
    controller.receive(data[i], now);
    controller.advance(now);
    check(controller.buffered() <= pl790::kBufferSize);
    if (data[i] == pl790::kCr) {
      const std::string_view line(reinterpret_cast<const char*>(data + line_start), i - line_start);
      if (const auto command = pl790::parse_command(line)) {
        for (int p : command->params) check(p >= 0 && p <= pl790::kMaxParameter);
      }
      line_start = i + 1;
    }
    controller.take_output();
  }
  // Whatever was sent, ten seconds later the controller has worked through all of it.
  controller.advance(now + 10'000 * pl790::kMillisecond);
  controller.take_output();
  check(controller.buffered() == 0);
  return 0;
}
