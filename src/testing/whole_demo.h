// Pieces of a scripted run of the whole demonstration in the virtual world, shared by the
// whole-demonstration tests, the benchmark and the tool that takes the display's pictures.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "testing/virtual_world.h"
#include "sim/controller.h"

namespace kesta {

// The bytes of a file, empty when it cannot be read.
std::string read_file_bytes(const std::filesystem::path& path);

// Puts FARM1.PXL to FARM4.PXL from `data_dir` on the world's disk.
void add_shipped_pictures(VirtualFileSystem& files, const std::filesystem::path& data_dir);

// Lets virtual time run (at most a few seconds) until the controller has taken and carried
// out every byte the link has sent, so that its display shows all of it.
void settle_display(VirtualWorld& world, const pl790::Controller& controller);

// Presses F2 once the scroll and wrap test has run for `after` of virtual time; `just_before`
// runs at that moment, before the press.
void press_f2_in_scroll_test(VirtualWorld& world, Duration after,
                             std::function<void()> just_before = {});

}  // namespace kesta
