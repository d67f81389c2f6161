// The simulated display's pictures that --lcd-png keeps: one per section (lcd1 ... lcd6,
// scroll, end), named from a directory or from a name with %s, or the end picture alone under
// a name of its own; each written whole or not at all.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "console/console.h"
#include "driver/waits.h"
#include "link/controller_link.h"
#include "platform/runtime.h"
#include "sim/display.h"

namespace kesta {

class LcdView;

// Where each picture goes.
class LcdPictureNames {
 public:
  // From the option's value: a directory (DIR/lcd1.png ...), made at the start when there is
  // none of the name; a name with %s that stands for the picture's name (lcd-%s.png); or a
  // name ending in .png, which keeps the end picture alone. The message says what is wrong
  // otherwise.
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
  LcdPictureNames(std::string pattern, std::optional<std::string> only, bool make_directory)
      : pattern_(std::move(pattern)), only_(std::move(only)), make_directory_(make_directory) {}
  std::string pattern_;              // with %s
  std::optional<std::string> only_;  // the one picture kept, when there is one
  bool make_directory_;
};

// Writes to a temporary name in the same directory, then renames: a reader never sees half a
// picture, and an earlier one stays until the new one is whole. False when it cannot.
bool write_png_whole(const pl790::Display& display, const std::string& path);

// The picture's name for the section the console is in: lcd1 to lcd6 at the prompts, end at
// the end; nullopt elsewhere.
std::optional<std::string> picture_name(int section);

// Takes the pictures as the demonstration goes, each once the controller has taken and carried
// out every byte sent before its moment, however fast the operator answers: at every prompt
// and at the end (through Demo::on_section_end), and "scroll" as the scroll and wrap test
// gives way to the ending, seen as the first send of the ending. A section that clears the
// display before its prompt (LCD5, LCD6) is pictured as the display last stood at the end of
// one of the section's timed waits with anything on it.
class SectionPictures final : public TrafficObserver, public WaitObserver {
 public:
  // How long a picture waits for the controller at most: then it shows what has arrived.
  static constexpr Duration kSettleAtMost = std::chrono::seconds(5);

  SectionPictures(Console& console, Runtime& runtime, const ControllerLink& link, LcdView& view)
      : console_(console), runtime_(runtime), link_(link), view_(view) {}
  void on_section_end();

  void on_send(Instant, Form, std::string_view) override;
  void on_receive(Instant, std::uint8_t) override {}
  void on_wait(Instant, int, Instant) override;

 private:
  void settle();

  Console& console_;
  Runtime& runtime_;
  const ControllerLink& link_;
  LcdView& view_;
  int last_section_ = -1;
  std::optional<pl790::Display> last_shown_;  // at a wait of the section now running
};

}  // namespace kesta
