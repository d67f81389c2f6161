// pl790-sim replay --follow on any bytes: the trace as written so far, then the rest of its
// last line and a closing line, so that every run ends, at the closing line or at the first
// line the reader refuses, without waiting for more.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/main/trace_follow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    // What the follower draws goes nowhere: only what it does with the bytes matters here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return std::string();
    return (std::filesystem::temp_directory_path() / "fuzz_follow_trace.txt").string();
  }();
  if (path.empty()) return 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out << "\n0.000000 END 0\n";
  }
  pl790sim::follow_main({"replay", "--follow", path});
  return 0;
}
