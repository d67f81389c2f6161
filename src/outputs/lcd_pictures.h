// The simulated display's pictures that --lcd-png keeps: one per section (lcd1 ... lcd6,
// scroll, end), named from a directory or from a name with %s, or the end picture alone under
// a name of its own; each written whole or not at all.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "sim/display.h"

namespace kesta {

// Where each picture goes.
class LcdPictureNames {
 public:
  // From the option's value: a directory (DIR/lcd1.png ...); a name with %s that stands for
  // the picture's name (lcd-%s.png); or a name ending in .png (in any case), which keeps the
  // end picture alone. The directory the pictures go into is made at the start when there is
  // none. The message says what is wrong otherwise.
  static std::variant<LcdPictureNames, std::string> from(const std::string& value);

  // Nullopt for a picture that is not kept.
  std::optional<std::string> path_for(const std::string& picture) const;
  // Where the first picture kept goes, for the checks made at the start.
  std::string first_path() const;
  // Makes the directory that is to hold the pictures when there is none, and tries a picture
  // for real, with a file made and removed, so that a read-only disk is found too. Nullopt
  // when pictures can be written where the names point; else why not.
  std::optional<std::string> make_ready() const;

 private:
  LcdPictureNames(std::string pattern, std::optional<std::string> only)
      : pattern_(std::move(pattern)), only_(std::move(only)) {}
  std::string pattern_;              // with %s
  std::optional<std::string> only_;  // the one picture kept, when there is one
};

// Writes to a temporary name in the same directory, then renames: a reader never sees half a
// picture, and an earlier one stays until the new one is whole. False when it cannot.
bool write_png_whole(const pl790::Display& display, const std::string& path);

// The sections as the console numbers them (the segment of a fatal error's address).
inline constexpr int kScrollTestSection = 7;
inline constexpr int kEndingSection = 0xE;

// The picture's name for the section the console is in: lcd1 to lcd6 at the prompts, end at
// the end; nullopt elsewhere.
std::optional<std::string> picture_name(int section);

}  // namespace kesta
