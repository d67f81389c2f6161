// The film of the display, `pl790-sim replay --gif`, read back by Pillow, a GIF decoder that
// is not ours: its frames, how long each is shown, and its last frame against the end picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/gif_reader.h"
#include "support/run_program.h"
#include "support/scratch.h"

#ifdef PL790_SIM_BINARY

namespace kesta {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A character a second apart, two within 10 ms, a long still stretch before the last.
constexpr char kTrace[] =
    "# kesta 0.4.0 simulated 9600 8N1 cts=no time=us 2026-12-24T09:00:00Z\n"
    "0.000000 TX A\n"
    "1.000000 TX B\n"
    "1.010000 TX C\n"
    "9.000000 TX D\n"
    "10.000000 END 0\n";

class FilmEndToEndTest : public testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir_ / "trace.txt") << kTrace; }
  ProgramRun replay(std::vector<std::string> options) {
    std::vector<std::string> argv = {PL790_SIM_BINARY, "replay", "--png", "end-%s.png"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("trace.txt");
    return run_program(ProgramToRun{argv, dir_.string(), {}, ""});
  }
  const ScratchDirectory scratch_{"film_e2e"};
  const fs::path& dir_ = scratch_.path();
};

struct FilmCase {
  const char* what;
  std::vector<std::string> options;
  std::vector<int> durations;
};

void PrintTo(const FilmCase& c, std::ostream* os) { *os << c.what; }

class FilmFramesTest : public FilmEndToEndTest, public testing::WithParamInterface<FilmCase> {};

TEST_P(FilmFramesTest, AFrameForEachChangeShownAsLongAsItStoodWithLongStillsCut) {
  std::vector<std::string> options = GetParam().options;
  options.insert(options.end(), {"--at", "0.5"});
  const ProgramRun run = replay(options);
  ASSERT_EQ(run.status, 0) << run.err;
  const Film film = read_film(dir_ / "film.gif", dir_ / "end-end.png", dir_ / "end-0.500.png");
  EXPECT_EQ(film.frames, 4);
  EXPECT_EQ(film.durations, GetParam().durations);
  // The frames are the pictures --at and --png make: A alone, and the end.
  EXPECT_EQ(film.second, "same");
  EXPECT_EQ(film.last, "same");
}

// The display as the link opened (blank), A, B and C together (10 ms apart), then D; the
// 8 s before D and the end are cut to the longest still.
INSTANTIATE_TEST_SUITE_P(
    Stills, FilmFramesTest,
    testing::Values(
        FilmCase{"Default", {"--gif", "film.gif"}, {40, 1000, 3000, 3000}},
        FilmCase{"Longer", {"--gif", "film.gif", "--longest-still", "5.5"}, {40, 1000, 5500, 5500}},
        FilmCase{"Shorter", {"--gif", "film.gif", "--longest-still", "0.5"}, {40, 500, 500, 500}}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

TEST_F(FilmEndToEndTest, AWrongLongestStillOrAnUnwritableFilmIsRefused) {
  struct Case {
    std::vector<std::string> options;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {{"--gif", "film.gif", "--longest-still", "0.01"}, 2, "--longest-still takes seconds"},
      {{"--gif", "film.gif", "--longest-still", "700"}, 2, "--longest-still takes seconds"},
      {{"--gif", "film.gif", "--longest-still", "soon"}, 2, "--longest-still takes seconds"},
      {{"--gif", "no/such/dir/film.gif"}, 1, "cannot write no/such/dir/film.gif"},
      {{"--gif", "/dev/full"}, 1, "cannot write /dev/full"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = replay(c.options);
    EXPECT_EQ(run.status, c.status) << c.options.back();
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

#ifdef LCD_SNAPSHOTS_BINARY
// The whole demonstration in virtual time, its trace, and the film pl790-sim makes of it in
// `out`; false when a tool failed.
bool film_a_whole_run(const fs::path& out) {
  const fs::path source = KESTA_SOURCE_DIR;
  const ProgramRun run = run_program({LCD_SNAPSHOTS_BINARY, out.string(),
                                      (source / "data").string(), (out / "trace.txt").string()});
  const ProgramRun replay =
      run_program({PL790_SIM_BINARY, "replay", "--gif", (out / "demo.gif").string(),
                   (out / "trace.txt").string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(replay.status, 0) << replay.err;
  return run.status == 0 && replay.status == 0;
}

TEST(ReadmeFilmTest, IsWhatTheToolsMakeOfAWholeRunTodayAndEndsAtTheEndPicture) {
  const ScratchDirectory scratch("readme_film");
  const fs::path& out = scratch.path();
  ASSERT_TRUE(film_a_whole_run(out));
  const Film film = read_film(out / "demo.gif", out / "end.png");
  // The last frame is the picture kesta's own run kept at its end.
  EXPECT_EQ(film.last, "same");
  EXPECT_GT(film.frames, 100);
  ASSERT_FALSE(film.durations.empty());
  EXPECT_GE(*std::min_element(film.durations.begin(), film.durations.end()), 40);
  EXPECT_LE(*std::max_element(film.durations.begin(), film.durations.end()), 3000);
  // Small enough for a README: the whole demonstration, about 400 s of it, in a megabyte.
  EXPECT_LT(fs::file_size(out / "demo.gif"), 1'500'000u);
  EXPECT_TRUE(read_file(out / "demo.gif") ==
              read_file(fs::path(KESTA_SOURCE_DIR) / "docs" / "lcd" / "demo.gif"))
      << "docs/lcd/demo.gif has changed: cmake --build build --target lcd_pictures";
}
#endif

}  // namespace
}  // namespace kesta

#endif  // PL790_SIM_BINARY
