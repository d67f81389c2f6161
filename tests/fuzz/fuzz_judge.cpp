// The judge of a run fed any traffic (the bytes sent and a far end's replies, hostile ones
// included), and the reports written of what it found: the JSON must parse back whatever the
// bytes, and the JUnit XML must hold no byte that XML cannot.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "judge/judge.h"
#include "judge/report_json.h"
#include "judge/report_junit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using std::chrono::microseconds;
  kesta::CheckRecord record;
  kesta::Judge judge(record);
  std::size_t i = 0;
  kesta::Instant now{0};
  judge.on_open(now, (size > 0 && (data[0] & 1)) ? kesta::kOpenStringCts
                                                 : kesta::kOpenStringNoCts);
  std::string seen;  // every byte, as a port's or a file's name might hold them
  while (i + 2 <= size) {
    const std::uint8_t op = data[i];
    const std::size_t n = std::min<std::size_t>(data[i + 1], size - i - 2);
    const std::string_view chunk(reinterpret_cast<const char*>(data + i + 2), n);
    i += 2 + n;
    now += microseconds(op * 97);
    seen.append(chunk.substr(0, 16));
    switch (op % 4) {
      case 0:
        judge.on_send(now, kesta::TrafficObserver::Form::kLine, chunk);
        break;
      case 1:
        for (char c : chunk) judge.on_receive(now, static_cast<std::uint8_t>(c));
        break;
      case 2:
        record.set_section(std::string(chunk));
        break;
      default:
        judge.on_open(now, kesta::kOpenStringCts);
        break;
    }
  }
  judge.finish(true);

  kesta::Report report;
  report.program = "kesta";
  report.port = seen;
  report.files = {seen};
  kesta::RunRecord run;
  run.fatal = seen;
  run.status = record.failed() ? 3 : 0;
  run.differed = record.differed();
  run.differences = record.differences();
  run.sections = {{record.section(), microseconds(1)}};
  report.runs = {run};
  report.exit_status = run.status;
  const std::string json = kesta::report_json(report);
  if (!nlohmann::json::accept(json)) std::abort();
  const std::string xml = kesta::report_junit(report);
  for (unsigned char c : xml) {
    if (c < 0x20 && c != '\n') std::abort();
  }
  // What the XML holds of outside text is UTF-8 throughout: a strict dump throws otherwise,
  // which ends the run as a crash.
  const std::string as_json =
      nlohmann::json(xml).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  return as_json.empty() ? 1 : 0;
}
