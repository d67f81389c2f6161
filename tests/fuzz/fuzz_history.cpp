// The prompt's history file on any bytes, read in two pieces split where the first byte says:
// the same lines as read whole, within the bounds, and written back they read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/prompt_history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kesta::HistoryLines whole;
  whole.take(text);
  kesta::HistoryLines pieces;
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  pieces.take(text.substr(0, split));
  pieces.take(text.substr(split));
  const auto lines = whole.lines();
  if (pieces.lines() != lines || lines.size() > kesta::kHistoryEntries) std::abort();
  for (const std::string& line : lines) {
    if (line.empty() || line.size() > kesta::kHistoryLine || line.find('\n') != std::string::npos) {
      std::abort();
    }
  }
  kesta::HistoryLines again;
  again.take(kesta::history_text(lines));
  if (again.lines() != lines) std::abort();
  return 0;
}
