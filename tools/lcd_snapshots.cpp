// lcd_snapshots OUTDIR DATADIR [TRACE]: runs the whole demonstration in virtual time against the
// software PL790 (CTS used, Enter at every prompt, the default viewport range, F2 after ten
// seconds of the scroll and wrap test) and writes the simulated display as OUTDIR/lcd1.png to
// lcd6.png, one per section, scroll.png as the scroll and wrap test ends and end.png at the
// end. A section's picture is the display at its prompt once the controller has taken every
// byte sent before it; when that is blank (a section may clear the display with its last
// command), the display as it last stood at one of the section's waits with something on it.
// Also terminal.png: the whole terminal as kesta draws it in a window of 203 x 25, the screen
// with the display beside it, part-way through LCD4's fourth picture.
// With TRACE, the run's trace is written there too, from which pl790-sim replay --gif makes
// the README's film of the whole demonstration.
// The README shows these pictures.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/controller_peer.h"
#include "link/trace.h"
#include "sections/sections.h"
#include "sim/png.h"
#include "sim/render.h"
#include "testing/terminal_picture.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

using namespace kesta;

namespace {

bool blank(const pl790::Display& d) {
  for (int y = 0; y < pl790::kHeight; ++y) {
    for (int x = 0; x < pl790::kWidth; ++x) {
      if (d.pixel(x, y)) return false;
    }
  }
  return true;
}

// The run's trace, dated at a fixed moment so that the film made of it is the same every time.
class RunTrace {
 public:
  explicit RunTrace(VirtualWorld& world) : world_(world) {}
  RunTrace(const RunTrace&) = delete;
  RunTrace& operator=(const RunTrace&) = delete;
  ~RunTrace() {
    if (file_) std::fclose(file_);
  }
  bool open(const char* path) {
    file_ = std::fopen(path, "w");
    if (!file_) return false;
    writer_.emplace(file_, TraceSource{"kesta", "snapshots", "simulated"},
                    [] { return std::chrono::system_clock::time_point{}; });
    world_.link.add_observer(&*writer_);
    serviced_ = world_.runtime.add_service(*writer_);
    return true;
  }
  // The closing line with `status`; false when any of the trace could not be written.
  bool close(int status) {
    serviced_.reset();
    writer_->close(world_.clock.now(), status);
    const bool written = !writer_->failed();
    writer_.reset();
    return std::fclose(std::exchange(file_, nullptr)) == 0 && written;
  }

 private:
  VirtualWorld& world_;
  std::FILE* file_ = nullptr;
  std::optional<TraceWriter> writer_;
  Runtime::Registration serviced_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: lcd_snapshots OUTDIR DATADIR [TRACE]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::filesystem::path data = argv[2];
  std::filesystem::create_directories(out);

  ControllerPeer controller;
  VirtualWorld world;
  world.wire.forward_to(&controller);
  add_shipped_pictures(world.files, data);

  std::optional<RunTrace> trace;
  if (argc == 4 && !trace.emplace(world).open(argv[3])) {
    std::fprintf(stderr, "lcd_snapshots: cannot write %s\n", argv[3]);
    return 1;
  }
  for (int i = 0; i < 9; ++i) world.terminal.answer("");

  // Ten seconds into the scroll and wrap test: a picture of it, then F2.
  bool in_scroll_test = false;
  press_f2_in_scroll_test(world, std::chrono::seconds(10), [&] {
    in_scroll_test = true;
    pl790::write_png(controller.controller().display(), (out / "scroll.png").string());
  });

  // The display at the section's waits, the last time it showed anything.
  struct LastShown final : WaitObserver {
    const pl790::Controller* controller;
    std::optional<pl790::Display> display;
    void on_wait(Instant, int, Instant) override {
      if (!blank(controller->display())) display = controller->display();
    }
  } last_shown;
  last_shown.controller = &controller.controller();
  world.waits.add_observer(&last_shown);

  bool ok = true;
  // The terminal, part-way through the last of LCD4's pictures: the screen full of picture
  // lines, the display with three farm scenes and part of the fourth.
  struct TerminalShot final : TrafficObserver {
    const Console* console;
    const pl790::Controller* controller;
    std::filesystem::path file;
    int picture_lines = 0;
    bool ok = false;
    void on_send(Instant, Form, std::string_view bytes) override {
      if (!bytes.starts_with("G 10,") || ++picture_lines != 3 * 64 + 40) return;
      const TerminalPicture t =
          terminal_picture(console->screen().cells(), pl790::render_braille(*controller),
                           pl790::kBrailleRows + 2, kScreenRows, 203);
      ok = pl790::write_rgb_png(t.rgb, t.width, t.height, file.string());
    }
    void on_receive(Instant, std::uint8_t) override {}
  } shot;
  shot.console = &world.console;
  shot.controller = &controller.controller();
  shot.file = out / "terminal.png";
  world.link.add_observer(&shot);

  int prompts = 0;
  world.demo.on_section_end = [&] {
    ++prompts;
    const bool section = prompts <= 6 && !in_scroll_test;
    const std::string name = section ? "lcd" + std::to_string(prompts) + ".png" : "end.png";
    settle_display(world, controller.controller());
    const pl790::Display& now = controller.controller().display();
    const pl790::Display& d =
        section && blank(now) && last_shown.display ? *last_shown.display : now;
    ok = pl790::write_png(d, (out / name).string()) && ok;
    last_shown.display.reset();
  };
  auto end = world.run([&] { run_demo(world.demo, demo_sections()); });
  if (trace) ok = trace->close(end ? end->status : 1) && ok;
  if (!end || end->status != 0 || !ok || !shot.ok) {
    std::fprintf(stderr, "lcd_snapshots: the demonstration did not run to its end\n");
    return 1;
  }
  const pl790::Stats stats = controller.controller().stats();
  std::printf("%d pictures and the terminal, %llu bytes received, %llu lost, %llu malformed\n",
              prompts + 1, static_cast<unsigned long long>(stats.received),
              static_cast<unsigned long long>(stats.lost),
              static_cast<unsigned long long>(stats.malformed));
  return 0;
}
