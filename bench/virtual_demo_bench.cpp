// How long the whole demonstration takes in the virtual world, where every wait costs nothing:
// the test suite runs it many times, so it must stay far below a second. Run:
//   build/kesta_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/controller_peer.h"
#include "sections/sections.h"
#include "testing/unattended_bench.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

// Enter at every prompt and both viewport answers (0 to 255), then F2 once the scroll and
// wrap test has run for 30 virtual seconds.
void run_whole_demo(bool cts_used, bool with_simulator, std::size_t* bytes) {
  ControllerPeer controller;
  VirtualWorld world;
  if (with_simulator) {
    world.wire.forward_to(&controller);
  } else {
    world.wire.reply_to_requests(std::vector<std::string>(40, "0BF\r"));
  }
  add_shipped_pictures(world.files, std::filesystem::path(KESTA_SOURCE_DIR) / "data");
  world.terminal.answer(cts_used ? "y" : "n");
  for (int i = 0; i < 8; ++i) world.terminal.answer("");
  press_f2_in_scroll_test(world, std::chrono::seconds(30));
  auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  if (!end || end->status != 0) std::abort();
  *bytes = world.wire.bytes().size();
}

void BM_WholeDemo(benchmark::State& state) {
  const bool cts_used = state.range(0) != 0;
  const bool with_simulator = state.range(1) != 0;
  std::size_t bytes = 0;
  for (auto _ : state) run_whole_demo(cts_used, with_simulator, &bytes);
  state.counters["wire_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WholeDemo)
    ->ArgNames({"cts_used", "simulator"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The same run by the auto operator (--auto=0, the default range, 30 s of the scroll and wrap
// test), which reads every screen the program draws.
void BM_UnattendedDemo(benchmark::State& state) {
  AutoAnswers answers;
  answers.cts_used = state.range(0) != 0;
  answers.prompt_delay = Duration{0};
  std::size_t bytes = 0;
  for (auto _ : state) {
    UnattendedBench bench(answers, std::filesystem::path(KESTA_SOURCE_DIR) / "data");
    const UnattendedBench::Run& run = bench.run_once();
    if (run.result.end.status != 0) std::abort();
    bytes = run.wire.bytes().size();
  }
  state.counters["wire_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UnattendedDemo)->ArgNames({"cts_used"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kesta

BENCHMARK_MAIN();
