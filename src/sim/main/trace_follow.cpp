#include "sim/main/trace_follow.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <istream>
#include <limits>
#include <optional>
#include <streambuf>

#include "sim/controller.h"
#include "sim/main/sim_screen.h"
#include "sim/png.h"
#include "sim/render.h"
#include "sim/trace/trace_file.h"
#include "sim/wire_model.h"

namespace pl790sim {

namespace {

using pl790::Nanos;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_signal = 0;
void on_stop(int sig) { g_signal = sig; }

// How often the display is drawn while the trace grows: twice as often as kesta writes it,
// so that the picture is never more than a fifth of a second behind the writer.
constexpr auto kDrawEvery = std::chrono::milliseconds(50);

constexpr char kHelp[] =
    "Usage: pl790-sim replay --follow [options] TRACE\n"
    "Follows TRACE while kesta --trace writes it (a run here or far away) and draws the\n"
    "display as it stands, as pl790-sim draws its own, never more than 0.2 s behind the\n"
    "writer. Ends at the trace's closing line, or on Ctrl+C.\n"
    "\n"
    "Options:\n"
    "  --png FILE       keep FILE a picture of the display as it stands\n"
    "  --cts yes|no     replay with CTS used or not (default: the answer in the trace)\n"
    "  -h, --help       show this text\n";

// A file read as it grows: at its end, reading waits until the writer adds to it (inotify,
// no polling), and meanwhile `idle` is called, which may ask to be called again after a
// while. A signal ends the wait, and with it the stream. Holds no more than its buffer.
class GrowingFile final : public std::streambuf {
 public:
  using Idle = std::function<std::optional<Clock::duration>()>;

  GrowingFile(int fd, int watch, const sigset_t& waiting_mask, Idle idle)
      : fd_(fd), watch_(watch), mask_(waiting_mask), idle_(std::move(idle)) {}

  int signal() const { return signal_; }
  const std::string& failure() const { return failure_; }

 protected:
  int_type underflow() override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
      if (n > 0) {
        read_ += n;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(buffer_[0]);
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        failure_ = std::strerror(errno);
        return traits_type::eof();
      }
      // A writer that starts the file again (a new run into the same name) leaves nothing
      // to follow where this reader stands.
      struct stat st {};
      if (fstat(fd_, &st) == 0 && st.st_size < read_) {
        failure_ = "the trace was cut short (written again from its start?) while followed";
        return traits_type::eof();
      }
      if (!wait()) return traits_type::eof();
    }
  }

 private:
  // Until the file grows, or nullopt... false when the wait is over for good.
  bool wait() {
    for (;;) {
      const std::optional<Clock::duration> again = idle_();
      pollfd p{watch_, POLLIN, 0};
      timespec timeout{};
      if (again) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*again).count();
        timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      }
      const int r = ppoll(&p, 1, again ? &timeout : nullptr, &mask_);
      if (r < 0 && errno == EINTR) {
        if (g_signal == 0) continue;
        signal_ = g_signal;
        return false;
      }
      if (r < 0) {
        failure_ = std::strerror(errno);
        return false;
      }
      if (r == 0) continue;  // time to draw again
      return changed();
    }
  }

  // The watch's events read; false when the file is gone.
  bool changed() {
    alignas(inotify_event) std::array<char, 4096> events{};
    const ssize_t n = ::read(watch_, events.data(), events.size());
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events.data() + at);
      // Removed while open, the file loses its last name (IN_ATTRIB) long before it is gone.
      struct stat st {};
      const bool unlinked = (e->mask & IN_ATTRIB) && fstat(fd_, &st) == 0 && st.st_nlink == 0;
      if (unlinked || (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
        failure_ = "the trace was removed or renamed before its closing line";
        return false;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
    return true;
  }

  int fd_;
  int watch_;
  sigset_t mask_;
  Idle idle_;
  std::array<char, 65536> buffer_{};
  off_t read_ = 0;  // how far into the file
  int signal_ = 0;
  std::string failure_;
};

struct CommandLine {
  std::string trace;
  std::optional<std::string> png;
  std::optional<bool> cts;
  bool help = false;
};

std::optional<CommandLine> parse(const std::vector<std::string>& args, std::string& error) {
  CommandLine cl;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--follow") continue;
    if (a == "-h" || a == "--help") {
      cl.help = true;
    } else if (a == "--png" && has_value) {
      cl.png = args[++i];
    } else if (a == "--cts" && has_value && (args[i + 1] == "yes" || args[i + 1] == "no")) {
      cl.cts = args[++i] == "yes";
    } else if (a.starts_with("-") || !cl.trace.empty()) {
      error = "with --follow: --png FILE, --cts yes|no and one trace, not '" + a + "'";
      return std::nullopt;
    } else {
      cl.trace = a;
    }
  }
  if (!cl.help && cl.trace.empty()) {
    error = "no trace file given";
    return std::nullopt;
  }
  return cl;
}

// The model fed as the trace grows, and what is drawn of it.
class Follower {
 public:
  Follower(const CommandLine& cl, std::string title)
      : cl_(cl), screen_(true, std::move(title), "following " + cl.trace + "; Ctrl+C to stop") {}

  // The header has been read: the display as the link opened, at once.
  void start(bool cts_used) {
    model_.emplace(controller_, cts_used);
    draw();
  }

  void take(const pl790::TraceRecord& r) {
    latest_ = std::max(latest_, r.at);
    if (r.direction == pl790::TraceRecord::Direction::kTx) {
      for (char c : r.bytes) model_->send(static_cast<std::uint8_t>(c), r.at, r.line);
    }
    // A writer that floods never lets the file run dry: drawn on the way all the same.
    if (Clock::now() - drawn_at_ >= kDrawEvery) draw();
  }

  // At the file's end: drawn now, or asked for again once it is time.
  std::optional<Clock::duration> idle() {
    if (!model_ || controller_.revision() == drawn_revision_) return std::nullopt;
    const auto since = Clock::now() - drawn_at_;
    if (since < kDrawEvery) return kDrawEvery - since;
    draw();
    return std::nullopt;
  }

  // The run is over: everything it was sent carried out.
  bool finish(bool ended) {
    if (model_) model_->run_until(ended ? std::numeric_limits<Nanos>::max() : latest_);
    return draw();
  }

 private:
  bool draw() {
    if (!model_) return true;
    model_->run_until(latest_);
    drawn_at_ = Clock::now();
    if (controller_.revision() == drawn_revision_ && drawn_once_) return png_ok_;
    drawn_revision_ = controller_.revision();
    drawn_once_ = true;
    screen_.draw(pl790::render_braille(controller_));
    if (cl_.png) {
      // Written aside and moved into place, so that a viewer never sees half a picture.
      const std::string aside = *cl_.png + ".part";
      png_ok_ = pl790::write_png(controller_.display(), aside) &&
                std::rename(aside.c_str(), cl_.png->c_str()) == 0;
    }
    return png_ok_;
  }

  const CommandLine& cl_;
  pl790::SimScreen screen_;
  pl790::Controller controller_;
  std::optional<pl790::WireModel> model_;
  Nanos latest_ = 0;
  Clock::time_point drawn_at_{};
  std::uint64_t drawn_revision_ = 0;
  bool drawn_once_ = false;
  bool png_ok_ = true;
};

int follow(const CommandLine& cl) {
  const int fd = ::open(cl.trace.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "pl790-sim: cannot read %s: %s\n", cl.trace.c_str(), std::strerror(errno));
    return 1;
  }
  // Watched before the first read, so that nothing written after it goes unseen.
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, cl.trace.c_str(),
                                     IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
    std::fprintf(stderr, "pl790-sim: cannot watch %s: %s\n", cl.trace.c_str(),
                 std::strerror(errno));
    ::close(fd);
    if (watch >= 0) ::close(watch);
    return 1;
  }
  // The signals that stop the follower are taken only while it waits.
  struct sigaction stop {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);
  sigset_t stopping, waiting;
  sigemptyset(&stopping);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, sig);
  sigprocmask(SIG_BLOCK, &stopping, &waiting);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&waiting, sig);
  int status = 0;
  {
    Follower follower(cl, "pl790-sim replay --follow " + cl.trace);
    GrowingFile file(fd, watch, waiting, [&] { return follower.idle(); });
    std::istream in(&file);
    pl790::TraceReader reader(in);
    bool ended = false;
    if (!reader.error()) {
      follower.start(cl.cts.value_or(reader.header().cts_used));
      while (const auto record = reader.next()) {
        follower.take(*record);
        if (record->direction == pl790::TraceRecord::Direction::kEnd) {
          ended = true;
          break;
        }
      }
    }
    const bool drawn = follower.finish(ended);
    if (file.signal() != 0) {
      status = 128 + file.signal();
    } else if (!file.failure().empty()) {
      std::fprintf(stderr, "pl790-sim: %s: %s\n", cl.trace.c_str(), file.failure().c_str());
      status = 1;
    } else if (!ended && reader.error()) {
      std::fprintf(stderr, "pl790-sim: %s:%d: %s\n", cl.trace.c_str(), reader.error()->line,
                   reader.error()->message.c_str());
      status = 1;
    }
    if (!drawn) {
      std::fprintf(stderr, "pl790-sim: cannot write %s\n", cl.png->c_str());
      if (status == 0) status = 1;
    }
  }
  sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
  ::close(watch);
  ::close(fd);
  return status;
}

}  // namespace

bool is_follow_command(const std::vector<std::string>& args) {
  if (args.empty() || args[0] != "replay") return false;
  for (const std::string& a : args) {
    if (a == "--follow") return true;
  }
  return false;
}

int follow_main(const std::vector<std::string>& args) {
  std::string error;
  const auto cl = parse(args, error);
  if (!cl) {
    std::fprintf(stderr,
                 "pl790-sim replay: %s\nTry 'pl790-sim replay --follow --help' for more "
                 "information.\n",
                 error.c_str());
    return 2;
  }
  if (cl->help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  return follow(*cl);
}

}  // namespace pl790sim
