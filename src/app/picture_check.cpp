#include "app/picture_check.h"

#include <limits>

namespace kesta {

namespace {

bool same_picture(const pl790::Display& a, const pl790::Display& b) {
  for (int y = 0; y < pl790::kHeight; ++y) {
    for (int x = 0; x < pl790::kWidth; ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
    }
  }
  return true;
}

}  // namespace

void PictureCheck::on_send(Instant at, Form, std::string_view) {
  // Looked at again only once the far end has taken something since.
  if (far_.revision() != compared_revision_) compare(at);
}

void PictureCheck::finish() { compare(kNever); }

bool PictureCheck::compare(Instant at) {
  if (differed_) return true;
  const pl790::Controller* model = judge_.model_at(at);
  if (model == nullptr) return true;
  if (at == kNever) {
    far_.advance(std::numeric_limits<pl790::Nanos>::max());
  } else {
    line_.catch_up();  // the bytes that have crossed the wire by now reach the far end
  }
  // A byte draws as it is taken: with the buffers empty, the pictures are final.
  const bool still =
      far_.arrived() == model->arrived() && far_.buffered() == 0 && model->buffered() == 0;
  if (!still && at != kNever) return false;
  compared_revision_ = far_.revision();
  if (same_picture(far_.display(), model->display())) return true;
  differed_ = true;
  // Said in the section whose bytes drew it, as the record's label still stands there.
  record_.add(Difference{"simulated display", "a picture other than the model's",
                         "the model's picture", record_.section(),
                         at == kNever ? Duration{0} : at - start_, "", true});
  return true;
}

}  // namespace kesta
