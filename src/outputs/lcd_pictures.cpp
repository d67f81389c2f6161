#include "outputs/lcd_pictures.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/posix/whole_file.h"
#include "sim/png.h"

namespace kesta {

namespace fs = std::filesystem;

namespace {

constexpr char kPlaceholder[] = "%s";
constexpr char kEachPicture[] = "%s.png";
constexpr char kEndPicture[] = "end";

std::string replace_all(std::string text, const std::string& with) {
  for (auto at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + with.size())) {
    text.replace(at, 2, with);
  }
  return text;
}

// A picture's name ends in .png however it is written (x.PNG is a picture, not a directory).
bool names_a_png(const std::string& value) {
  constexpr std::string_view kExtension = ".png";
  if (value.size() < kExtension.size()) return false;
  return std::equal(
      kExtension.begin(), kExtension.end(), value.end() - kExtension.size(),
      [](char want, char c) { return want == std::tolower(static_cast<unsigned char>(c)); });
}

fs::path directory_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

}  // namespace

std::variant<LcdPictureNames, std::string> LcdPictureNames::from(const std::string& value) {
  if (value.find(kPlaceholder) != std::string::npos) {
    return LcdPictureNames(value, std::nullopt);
  }
  std::error_code error;
  const fs::file_type type = value.empty() ? fs::file_type::none : fs::status(value, error).type();
  const bool png = names_a_png(value);
  if (type == fs::file_type::directory || (type == fs::file_type::not_found && !png)) {
    return LcdPictureNames((fs::path(value) / kEachPicture).string(), std::nullopt);
  }
  if (png) return LcdPictureNames(value, kEndPicture);
  return "--lcd-png takes a directory, a name with %s (such as lcd-%s.png) for one picture "
         "per section (lcd1 ... lcd6, scroll, end), or a name ending in .png for the end "
         "picture alone; " +
         value + " is none of these";
}

std::optional<std::string> LcdPictureNames::path_for(const std::string& picture) const {
  if (only_ && picture != *only_) return std::nullopt;
  return only_ ? pattern_ : replace_all(pattern_, picture);
}

std::string LcdPictureNames::first_path() const {
  return only_ ? pattern_ : replace_all(pattern_, "lcd1");
}

std::optional<std::string> LcdPictureNames::make_ready() const {
  const fs::path sample = first_path();
  const fs::path dir = directory_of(sample);
  std::error_code error;
  // Whatever the form, the directory the pictures go into is made if need be.
  if (!fs::create_directories(dir, error) && error) {
    return "cannot make the directory " + dir.string() +
           " for the display's pictures: " + error.message();
  }
  int fd = -1;
  const std::string probe = make_private_temporary(dir, sample.filename().string(), fd);
  if (probe.empty()) {
    return "cannot write the display's pictures in " + dir.string() + ": " + std::strerror(errno);
  }
  ::close(fd);
  ::unlink(probe.c_str());
  if (fs::is_directory(sample, error)) {
    return "cannot write the display's picture " + sample.string() + ": it is a directory";
  }
  return std::nullopt;
}

bool write_png_whole(const pl790::Display& display, const std::string& path) {
  return !write_file_whole(path, [&display](const std::string& temporary) {
    return pl790::write_png(display, temporary);
  });
}

std::optional<std::string> picture_name(int section) {
  if (section >= 1 && section <= 6) return "lcd" + std::to_string(section);
  if (section == kEndingSection) return kEndPicture;
  return std::nullopt;
}

}  // namespace kesta
