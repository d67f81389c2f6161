// The pictures of --lcd-png taken at their moments of the demonstration: the sections' prompts,
// the scroll and wrap test's end and the ending.
#pragma once

#include <optional>
#include <string_view>

#include "console/console.h"
#include "driver/waits.h"
#include "link/controller_link.h"
#include "outputs/lcd_view.h"
#include "platform/runtime.h"
#include "sim/display.h"

namespace kesta {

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
