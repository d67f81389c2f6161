// The simulated display's pictures that --lcd-png keeps: one per section (lcd1 ... lcd6,
// scroll, end), named from a directory or from a name with %s, each written whole or not at
// all.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "console/console.h"
#include "link/controller_link.h"
#include "sim/display.h"

namespace kesta {

class LcdView;

// Where each picture goes.
class LcdPictureNames {
 public:
  // From the option's value: an existing directory (DIR/lcd1.png ...) or a name with %s that
  // stands for the picture's name (lcd-%s.png). The message says what is wrong otherwise.
  static std::variant<LcdPictureNames, std::string> from(const std::string& value);

  std::string path_for(const std::string& picture) const;
  // Nullopt when a picture can be written where the names point; else why not. Tried for
  // real, with a file made and removed, so that a read-only disk is found too.
  std::optional<std::string> cannot_write() const;

 private:
  explicit LcdPictureNames(std::string pattern) : pattern_(std::move(pattern)) {}
  std::string pattern_;  // with %s
};

// Writes to a temporary name in the same directory, then renames: a reader never sees half a
// picture, and an earlier one stays until the new one is whole. False when it cannot.
bool write_png_whole(const pl790::Display& display, const std::string& path);

// The picture's name for the section the console is in: lcd1 to lcd6 at the prompts, end at
// the end; nullopt elsewhere.
std::optional<std::string> picture_name(int section);

// Takes the pictures as the demonstration goes: at every prompt and at the end (through
// Demo::on_section_end), and "scroll" as the scroll and wrap test gives way to the ending,
// seen as the first send of the ending.
class SectionPictures final : public TrafficObserver {
 public:
  SectionPictures(const Console& console, LcdView& view) : console_(console), view_(view) {}
  void on_section_end();

  void on_send(Instant, Form, std::string_view) override;
  void on_receive(Instant, std::uint8_t) override {}

 private:
  const Console& console_;
  LcdView& view_;
  int last_section_ = -1;
};

}  // namespace kesta
