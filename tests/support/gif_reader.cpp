#include "support/gif_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/run_program.h"

namespace kesta {

namespace fs = std::filesystem;

namespace {

// What Pillow sees in a GIF: one line "FRAMES", one of the frames' durations in milliseconds,
// and "same" or "different" for the last frame, composed as a viewer shows it, against PNG;
// given a second PNG, the same for the second frame against it.
constexpr char kReadFilm[] = R"(
import sys
from PIL import Image
def same(frame, png):
    picture = Image.open(png).convert('RGB')
    frame = frame.convert('RGB')
    return 'same' if frame.size == picture.size and list(frame.getdata()) == list(
        picture.getdata()) else 'different'
film = Image.open(sys.argv[1])
durations = []
for i in range(film.n_frames):
    film.seek(i)
    durations.append(film.info.get('duration', 0))
print(film.n_frames)
print(' '.join(str(d) for d in durations))
print(same(film, sys.argv[2]))
if len(sys.argv) > 3:
    film.seek(1)
    print(same(film, sys.argv[3]))
)";

}  // namespace

Film read_film(const fs::path& gif, const fs::path& png, const fs::path& second) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", kReadFilm, gif, png};
  if (!second.empty()) argv.push_back(second);
  const ProgramRun run = run_program(argv);
  EXPECT_EQ(run.status, 0) << run.err;
  Film film;
  std::istringstream out(run.out);
  std::string durations;
  out >> film.frames;
  out.ignore();
  std::getline(out, durations);
  out >> film.last >> film.second;
  std::istringstream each(durations);
  for (int d = 0; each >> d;) film.durations.push_back(d);
  return film;
}

}  // namespace kesta
