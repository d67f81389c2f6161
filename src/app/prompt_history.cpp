#include "app/prompt_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace kesta {

namespace {

constexpr char kFile[] = "history";
constexpr char kTemporary[] = "history.new";
// The most of a history file that is read: its entries at their longest, and a little more.
constexpr std::size_t kLongestFile = kHistoryEntries * (kHistoryLine + 1) + 4096;

std::string reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Makes `path` and the directories above it that are missing, private as XDG asks.
bool make_directories(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_directories(path.substr(0, slash))) {
    return false;
  }
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::optional<std::string> state_directory(const char* xdg_state_home, const char* home) {
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/') return std::string(xdg_state_home);
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state";
  return std::nullopt;
}

std::variant<PromptHistory, std::string> PromptHistory::open(const std::string& state) {
  if (!make_directories(state)) return reason("cannot make " + state);
  const int base = ::open(state.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (base < 0) return reason("cannot open " + state);
  if (::mkdirat(base, "kesta", 0700) != 0 && errno != EEXIST) {
    ::close(base);
    return reason("cannot make " + state + "/kesta");
  }
  // kesta's own directory is never a link: one planted there would have the history written
  // wherever it points.
  const int dir = ::openat(base, "kesta", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(base);
  if (dir < 0) return reason(state + "/kesta is not a directory of its own");
  struct stat st {};
  if (::fstat(dir, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    ::close(dir);
    return state + "/kesta is not private to its user (owned by them, writable by none else)";
  }
  return PromptHistory(dir);
}

PromptHistory::~PromptHistory() {
  if (dir_ >= 0) ::close(dir_);
}

void HistoryLines::take(std::string_view bytes) {
  for (const char c : bytes) {
    if (c != '\n') {
      overlong_ = overlong_ || line_.size() == kHistoryLine;
      if (!overlong_) line_ += c;
      continue;
    }
    if (!overlong_ && !line_.empty()) lines_.push_back(line_);
    if (lines_.size() > kHistoryEntries) lines_.pop_front();
    line_.clear();
    overlong_ = false;
  }
}

std::string history_text(const std::vector<std::string>& lines) {
  std::string text;
  const std::size_t first = lines.size() > kHistoryEntries ? lines.size() - kHistoryEntries : 0;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i].size() <= kHistoryLine &&
        lines[i].find('\n') == std::string::npos) {
      text += lines[i] + '\n';
    }
  }
  return text;
}

std::vector<std::string> PromptHistory::load() const {
  const int fd = ::openat(dir_, kFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  HistoryLines read;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::array<char, 65536> buffer{};
    for (std::size_t total = 0; total < kLongestFile;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
      read.take(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
  }
  ::close(fd);
  return read.lines();
}

std::optional<std::string> PromptHistory::save(const std::vector<std::string>& lines) const {
  const std::string text = history_text(lines);
  // A file of its own, new (a link or a file planted under its name is removed first), renamed
  // over the old one: whatever stood at the name is replaced, never written through.
  ::unlinkat(dir_, kTemporary, 0);
  const int fd =
      ::openat(dir_, kTemporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return reason("cannot write the history");
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == text.size() && ::fsync(fd) == 0;
  std::optional<std::string> failed;
  if (!written) failed = reason("cannot write the history");
  ::close(fd);
  if (!failed && ::renameat(dir_, kTemporary, dir_, kFile) != 0) {
    failed = reason("cannot keep the history");
  }
  if (failed) ::unlinkat(dir_, kTemporary, 0);
  return failed;
}

}  // namespace kesta
