// The display through time as an animated GIF: the pictures that the PNG snapshots make, one
// frame whenever the picture changed, each shown for the time until the next, so that the film
// plays the run as it went, with its quiet stretches cut short. Written as it goes: only the
// picture shown last and the one waiting for its length are held, however long the run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/display.h"
#include "sim/timing.h"

namespace pl790 {

// Changes closer together than this make one frame, the later picture: a text run changes the
// display at every byte, a millisecond apart, and viewers show no frame shorter than 20 ms.
inline constexpr Nanos kFrameStep = 40 * kMillisecond;
// A picture that stands still longer than this is shown for this long, so that a long wait
// of the run does not stop the film; --longest-still changes it.
inline constexpr Nanos kLongestStill = 3'000 * kMillisecond;
// The most a GIF frame can be shown: 65535 hundredths of a second.
inline constexpr Nanos kLongestGifStill = 655'350 * kMillisecond;

class GifFilm {
 public:
  // A film written to `path`, or why it cannot be. `longest_still` lies in
  // [kFrameStep, kLongestGifStill].
  static std::unique_ptr<GifFilm> open(const std::string& path, Nanos longest_still,
                                       std::string& error);
  ~GifFilm();
  GifFilm(const GifFilm&) = delete;
  GifFilm& operator=(const GifFilm&) = delete;

  // The display as it stands at `at`, never earlier than the last call: a new frame when the
  // picture differs from the one shown last, or the frame still waiting when that began less
  // than kFrameStep ago.
  void show(Nanos at, const Display& d);
  // Writes the last frame (shown for the longest still, then the film starts again) and closes
  // the file; false when any of it could not be written, error() then says why.
  bool finish();
  // The frames written or waiting so far.
  int frames() const { return frames_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  struct Writer;
  GifFilm(std::unique_ptr<Writer> writer, Nanos longest_still);

  // Writes the waiting frame, shown until `until`.
  void write_waiting(Nanos until);

  std::unique_ptr<Writer> writer_;
  Nanos longest_still_;
  std::vector<unsigned char> shown_;    // the picture as the film shows it after its last frame
  std::vector<unsigned char> waiting_;  // the frame not yet written: its length is unknown
  Nanos waiting_at_ = 0;
  bool has_waiting_ = false;
  Nanos film_time_ = 0;        // where the waiting frame starts on the film, cuts made
  std::int64_t shown_cs_ = 0;  // the film's length so far, in hundredths of a second
  int frames_ = 0;
  int written_ = 0;
  std::optional<std::string> error_;
};

}  // namespace pl790
