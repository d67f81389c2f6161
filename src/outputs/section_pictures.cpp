#include "outputs/section_pictures.h"

#include <algorithm>
#include <array>

#include "outputs/lcd_pictures.h"

namespace kesta {

namespace {

bool shows_anything(const pl790::Display& display) {
  std::array<bool, pl790::kWidth> row{};
  for (int y = 0; y < pl790::kHeight; ++y) {
    display.shown_row(y, row);
    if (std::find(row.begin(), row.end(), true) != row.end()) return true;
  }
  return false;
}

}  // namespace

void SectionPictures::settle() {
  runtime_.wait_until(runtime_.now() + kSettleAtMost, [this] {
    console_.check_break();
    return link_.transmit_queued() == 0 && view_.far_end_idle();
  });
}

void SectionPictures::on_section_end() {
  const auto name = picture_name(console_.section());
  if (!name) return;
  settle();
  const bool cleared = console_.section() != kEndingSection && !shows_anything(view_.display());
  view_.snapshot(*name, cleared && last_shown_ ? *last_shown_ : view_.display());
  last_shown_.reset();
}

void SectionPictures::on_send(Instant, Form, std::string_view) {
  const int section = console_.section();
  const bool scroll_test_ends = section == kEndingSection && last_section_ == kScrollTestSection;
  last_section_ = section;
  if (!scroll_test_ends) return;
  settle();
  view_.snapshot("scroll", view_.display());
}

void SectionPictures::on_wait(Instant, int, Instant) {
  if (shows_anything(view_.display())) last_shown_ = view_.display();
}

}  // namespace kesta
