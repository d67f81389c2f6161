// kesta --lcd-gif: the simulated display filmed as the run goes, the same film that
// pl790-sim replay --gif makes of the run's trace. One film for the whole program: each run of a
// --repeat films its own far end on the same time line.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/runtime.h"
#include "platform/simulated/simulated_line.h"
#include "sim/controller.h"
#include "sim/gif_film.h"
#include "sim/redraw_pacing.h"

namespace kesta {

// Looks at the display on the film's step while it may be changing, and at nothing while it
// stands still, so that filming costs an idle run no wake-up.
class LcdFilm final : public Service {
 public:
  // The film in `path`, or why it cannot be written, as one line for standard error.
  static std::variant<std::unique_ptr<pl790::GifFilm>, std::string> open(const std::string& path);

  // Films `controller`, whose bytes `line` carries, into `film` (not owned).
  LcdFilm(const pl790::Controller& controller, SimulatedLine& line, pl790::GifFilm& film);

  void service(Instant now) override;
  Instant next_deadline() override;
  bool deadline_is_soft() const override { return true; }

  // The run is over and its display settled: the end picture, at `now`.
  void finish(Instant now);

 private:
  const pl790::Controller& controller_;
  SimulatedLine& line_;
  pl790::GifFilm& film_;
  pl790::RedrawPacing pacing_;
};

}  // namespace kesta
