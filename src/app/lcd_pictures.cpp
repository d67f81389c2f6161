#include "app/lcd_pictures.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/lcd_view.h"
#include "sim/png.h"

namespace kesta {

namespace fs = std::filesystem;

namespace {

constexpr char kPlaceholder[] = "%s";

// The sections as the console numbers them (the segment of a fatal error's address).
constexpr int kScrollTestSection = 7;
constexpr int kEndingSection = 0xE;

std::string replace_all(std::string text, const std::string& with) {
  // The search resumes after the inserted text, so a %s inside `with` is not expanded again. For
  // "%s/%s.png" and "lcd6", the first match is at 0, the search goes on from 4 and finds the
  // second at 5.
  for (auto at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + with.size())) {
    text.replace(at, 2, with);
  }
  return text;
}

fs::path directory_of(const fs::path& file) {
  // A bare name such as end.png has an empty parent path, which could not be used as a directory.
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// A file made in `dir` and open for writing, from a name of its own: "" when it cannot be.
std::string make_temporary(const fs::path& dir, const std::string& stem, int& fd) {
  std::string name = (dir / ("." + stem + ".XXXXXX")).string();
  fd = mkstemp(name.data());
  return fd < 0 ? "" : name;
}

}  // namespace

std::variant<LcdPictureNames, std::string> LcdPictureNames::from(const std::string& value) {
  std::error_code error;
  if (value.find(kPlaceholder) != std::string::npos) return LcdPictureNames(value);
  if (!value.empty() && fs::is_directory(value, error)) {
    return LcdPictureNames((fs::path(value) / "%s.png").string());
  }
  return "--lcd-png takes a directory or a name with %s (such as lcd-%s.png), for one picture "
         "per section: lcd1 ... lcd6, scroll, end; " +
         value + " is neither";
}

std::string LcdPictureNames::path_for(const std::string& picture) const {
  return replace_all(pattern_, picture);
}

std::optional<std::string> LcdPictureNames::cannot_write() const {
  const fs::path sample = path_for("lcd1");
  const fs::path dir = directory_of(sample);
  int fd = -1;
  const std::string probe = make_temporary(dir, sample.filename().string(), fd);
  if (probe.empty()) {
    return "cannot write the display's pictures in " + dir.string() + ": " + std::strerror(errno);
  }
  ::close(fd);
  ::unlink(probe.c_str());
  std::error_code error;
  if (fs::is_directory(sample, error)) {
    return "cannot write the display's picture " + sample.string() + ": it is a directory";
  }
  return std::nullopt;
}

bool write_png_whole(const pl790::Display& display, const std::string& path) {
  int fd = -1;
  const std::string temporary =
      make_temporary(directory_of(path), fs::path(path).filename().string(), fd);
  if (temporary.empty()) return false;
  // mkstemp makes the file for its owner alone; the picture gets what the umask allows.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  ::close(fd);
  if (pl790::write_png(display, temporary) && std::rename(temporary.c_str(), path.c_str()) == 0) {
    return true;
  }
  ::unlink(temporary.c_str());
  return false;
}

std::optional<std::string> picture_name(int section) {
  if (section >= 1 && section <= 6) return "lcd" + std::to_string(section);
  if (section == kEndingSection) return "end";
  return std::nullopt;
}

void SectionPictures::on_section_end() {
  if (auto name = picture_name(console_.section())) view_.snapshot(*name);
}

void SectionPictures::on_send(Instant, Form, std::string_view) {
  const int section = console_.section();
  if (section == kEndingSection && last_section_ == kScrollTestSection)
    view_.snapshot_now("scroll");
  last_section_ = section;
}

}  // namespace kesta
