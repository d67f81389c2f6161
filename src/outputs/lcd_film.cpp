#include "outputs/lcd_film.h"

#include "outputs/output_file.h"

namespace kesta {

std::variant<std::unique_ptr<pl790::GifFilm>, std::string> LcdFilm::open(const std::string& path) {
  // Never the terminal kesta draws on, whatever the name.
  if (auto refused = output_refused(path, std::nullopt)) return *refused;
  std::string why;
  auto film = pl790::GifFilm::open(path, pl790::kLongestStill, why);
  if (!film) return "cannot write the film " + path + ": " + why;
  return film;
}

LcdFilm::LcdFilm(const pl790::Controller& controller, SimulatedLine& line, pl790::GifFilm& film)
    : controller_(controller), line_(line), film_(film) {}

void LcdFilm::service(Instant now) {
  if (now < next_deadline()) return;
  line_.catch_up();
  if (!pacing_.due(controller_, now.count())) return;
  film_.show(now.count(), controller_.display());
  pacing_.drawn(controller_, now.count(), pl790::kFrameStep);
}

Instant LcdFilm::next_deadline() {
  const pl790::Nanos next = pacing_.next_look(controller_);
  return next == pl790::RedrawPacing::kIdle ? kNever : Instant(next);
}

void LcdFilm::finish(Instant now) {
  line_.catch_up();
  film_.show(now.count(), controller_.display());
}

}  // namespace kesta
