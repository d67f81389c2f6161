// A GIF read back by Pillow (/usr/bin/python3), a decoder that is not ours: for the tests of
// the films of the display.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kesta {

struct Film {
  int frames = 0;
  std::vector<int> durations;  // each frame's, in milliseconds
  std::string last;            // "same" when the last frame, as a viewer shows it, is the PNG
  std::string second;          // the same for the second frame against the second PNG
};

Film read_film(const std::filesystem::path& gif, const std::filesystem::path& png,
               const std::filesystem::path& second = {});

}  // namespace kesta
