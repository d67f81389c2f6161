/*
 * Helpers that load picture files into the virtual disk and drive a run by virtual time and by
 * what the screen shows.
 */
#include "testing/whole_demo.h"

#include <fstream>
#include <memory>
#include <sstream>

namespace kesta {

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void add_shipped_pictures(VirtualFileSystem& files, const std::filesystem::path& data_dir) {
  for (int p = 1; p <= 4; ++p) {
    const std::string name = "FARM" + std::to_string(p) + ".PXL";
    files.add(name, read_file_bytes(data_dir / name));
  }
}

void settle_display(VirtualWorld& world, const pl790::Controller& controller) {
  // A byte may sit in the link's queue, in the transmitter or in the controller's buffer, so all
  // three must be empty at once.
  world.runtime.wait_until(world.clock.now() + std::chrono::seconds(5), [&] {
    return world.link.transmit_queued() == 0 && !world.link.transmitter_busy() &&
           controller.buffered() == 0;
  });
}

void press_f2_in_scroll_test(VirtualWorld& world, Duration after,
                             std::function<void()> just_before) {
  // Shared because the condition outlives this call and must remember between checks when the
  // title was first seen.
  auto started = std::make_shared<Instant>(kNever);
  world.terminal.press_when(
      [&world, after, started, just_before = std::move(just_before)] {
        if (*started == kNever &&
            world.row(10).find("Test PL790 Scroll/Wrap Functions") != std::string::npos) {
          *started = world.clock.now();
        }
        // Testing kNever first keeps `after` from being added to it.
        if (*started == kNever || world.clock.now() < *started + after) return false;
        if (just_before) just_before();
        return true;
      },
      {KeyCode::kF2, 0});
}

}  // namespace kesta
