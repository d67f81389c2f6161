// The prompt's history between sessions: kesta/history in the XDG state directory
// ($XDG_STATE_HOME, or ~/.local/state), one command a line. Made private (the directory 0700,
// the file 0600), never reached through a symbolic link planted in kesta's place, read with a
// bound, and written whole through a temporary file, so that a crash leaves the old one.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kesta {

// The most commands kept, and the longest a kept command may be (longer ones are left out).
inline constexpr std::size_t kHistoryEntries = 1000;
inline constexpr std::size_t kHistoryLine = 4096;

// The state directory from the environment's values (either may be null): XDG_STATE_HOME when
// it is an absolute path, else HOME/.local/state; nullopt when neither can be had.
std::optional<std::string> state_directory(const char* xdg_state_home, const char* home);

// A history file's lines as they come, in pieces of any size: the last kHistoryEntries kept,
// empty ones, those longer than kHistoryLine and a last one without its line feed left out.
class HistoryLines {
 public:
  void take(std::string_view bytes);
  std::vector<std::string> lines() const { return {lines_.begin(), lines_.end()}; }

 private:
  std::deque<std::string> lines_;
  std::string line_;
  bool overlong_ = false;
};

// The file's text for `lines`: the last kHistoryEntries of those it can hold, a line each.
std::string history_text(const std::vector<std::string>& lines);

class PromptHistory {
 public:
  // Opens (making it where needed) kesta's directory under `state`; the reason when it
  // cannot be used, and then no history is kept.
  static std::variant<PromptHistory, std::string> open(const std::string& state);
  PromptHistory(PromptHistory&& other) noexcept : dir_(other.dir_) { other.dir_ = -1; }
  PromptHistory& operator=(PromptHistory&&) = delete;
  PromptHistory(const PromptHistory&) = delete;
  PromptHistory& operator=(const PromptHistory&) = delete;
  ~PromptHistory();

  // The commands kept, oldest first, at most kHistoryEntries; none when there is no file yet
  // or it cannot be read.
  std::vector<std::string> load() const;
  // Keeps the last kHistoryEntries of `lines`; the reason when it could not.
  std::optional<std::string> save(const std::vector<std::string>& lines) const;

 private:
  explicit PromptHistory(int dir) : dir_(dir) {}
  int dir_ = -1;
};

}  // namespace kesta
