#include "sim/gif_film.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "sim/png.h"

namespace pl790 {

namespace {

constexpr Nanos kHundredth = 10 * kMillisecond;

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "GIF error " + std::to_string(code);
}

// Where two pictures differ: the smallest rectangle that holds every changed pixel.
struct Box {
  int left = 0, top = 0, width = 1, height = 1;
};

Box changed(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after) {
  int left = kPngWidth, right = -1, top = kPngHeight, bottom = -1;
  for (int y = 0; y < kPngHeight; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * kPngWidth;
    for (int x = 0; x < kPngWidth; ++x) {
      if (before[row + x] == after[row + x]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return Box{};  // the same picture: one pixel painted as it stands
  return Box{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

struct GifFilm::Writer {
  GifFileType* gif = nullptr;
  ~Writer() {
    int ignored = 0;
    if (gif) EGifCloseFile(gif, &ignored);
  }
};

std::unique_ptr<GifFilm> GifFilm::open(const std::string& path, Nanos longest_still,
                                       std::string& error) {
  auto writer = std::make_unique<Writer>();
  // Opened here rather than by giflib, which would make the file readable by its owner alone.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  int code = 0;
  writer->gif = EGifOpenFileHandle(fd, &code);
  if (!writer->gif) {
    ::close(fd);
    error = gif_error(code);
    return nullptr;
  }
  EGifSetGifVersion(writer->gif, true);
  // The picture's three colours, and a fourth unused: a colour table holds a power of two.
  std::array<GifColorType, 4> colors{};
  for (std::size_t i = 0; i < std::size(kPictureColors); ++i) {
    colors[i] = GifColorType{kPictureColors[i].r, kPictureColors[i].g, kPictureColors[i].b};
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
  const bool described =
      map && EGifPutScreenDesc(writer->gif, kPngWidth, kPngHeight, 2, 0, map) == GIF_OK;
  GifFreeMapObject(map);
  // Played again and again, as a film in a page is.
  static constexpr unsigned char kLoopForEver[] = {1, 0, 0};
  const bool looped = described &&
                      EGifPutExtensionLeader(writer->gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                      EGifPutExtensionBlock(writer->gif, 11, "NETSCAPE2.0") == GIF_OK &&
                      EGifPutExtensionBlock(writer->gif, 3, kLoopForEver) == GIF_OK &&
                      EGifPutExtensionTrailer(writer->gif) == GIF_OK;
  if (!looped) {
    error = gif_error(writer->gif->Error);
    return nullptr;
  }
  return std::unique_ptr<GifFilm>(new GifFilm(std::move(writer), longest_still));
}

GifFilm::GifFilm(std::unique_ptr<Writer> writer, Nanos longest_still)
    : writer_(std::move(writer)),
      longest_still_(std::clamp(longest_still, kFrameStep, kLongestGifStill)) {}

GifFilm::~GifFilm() = default;

void GifFilm::show(Nanos at, const Display& d) {
  if (error_ || !writer_) return;
  std::vector<unsigned char> picture = picture_levels(d);
  if (!has_waiting_) {
    shown_.assign(picture.size(), 0);  // before the first frame: the glass alone
  } else {
    if (picture == waiting_) return;
    if (at - waiting_at_ < kFrameStep) {
      waiting_ = std::move(picture);
      return;
    }
    write_waiting(at);
  }
  waiting_ = std::move(picture);
  waiting_at_ = at;
  has_waiting_ = true;
  ++frames_;
}

void GifFilm::write_waiting(Nanos until) {
  // The film keeps its own time: each frame as long as it stood, a long one cut, and the
  // hundredths rounded on the film's whole length, so that rounding never adds up.
  film_time_ += std::min(std::max<Nanos>(until - waiting_at_, 0), longest_still_);
  const std::int64_t end_cs = (film_time_ + kHundredth / 2) / kHundredth;
  const auto delay = static_cast<int>(std::clamp<std::int64_t>(end_cs - shown_cs_, 0, 65535));
  shown_cs_ = end_cs;
  // The first frame covers the whole picture: some viewers show what no frame covers as
  // transparent.
  const Box box = written_ == 0 ? Box{0, 0, kPngWidth, kPngHeight} : changed(shown_, waiting_);
  ++written_;
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = delay;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);
  GifFileType* gif = writer_->gif;
  bool ok =
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
      EGifPutImageDesc(gif, box.left, box.top, box.width, box.height, false, nullptr) == GIF_OK;
  for (int y = box.top; ok && y < box.top + box.height; ++y) {
    unsigned char* row = &waiting_[static_cast<std::size_t>(y) * kPngWidth + box.left];
    ok = EGifPutLine(gif, row, box.width) == GIF_OK;
  }
  if (!ok) error_ = gif_error(gif->Error);
  shown_ = waiting_;
}

bool GifFilm::finish() {
  if (!writer_) return !error_;
  if (has_waiting_ && !error_) write_waiting(waiting_at_ + longest_still_);
  has_waiting_ = false;
  int code = 0;
  const int closed = EGifCloseFile(writer_->gif, &code);
  writer_->gif = nullptr;
  writer_.reset();
  if (closed != GIF_OK && !error_) error_ = gif_error(code);
  return !error_;
}

}  // namespace pl790
