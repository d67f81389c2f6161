/*
 * Checks the choice of picture directory in three layers. holds_pictures and
 * choose_picture_directory run on small real directories made by the fixture.
 * shipped_picture_directories is mostly given paths that need not exist, since apart from reading
 * a CMakeCache.txt it works on path text. PictureFiles runs over a VirtualFileSystem that reports
 * the names it was asked to open.
 */
#include "app/picture_directory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/virtual/virtual_file_system.h"
#include "support/scratch.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

// The temporary stream is closed at the end of the statement, so the file is complete on disk when
// the function returns.
void touch(const fs::path& file) { std::ofstream(file) << "0\n"; }

// Directories with none, some or all of the pictures; one with a directory of a picture's name.
class PictureDirectoryTest : public testing::Test {
 protected:
  // The scratch directory is a member and so exists before this body runs. "nowhere" is
  // deliberately not made: the tests use it as a missing directory.
  PictureDirectoryTest() {
    for (const char* dir : {"empty", "some", "all", "fake"}) fs::create_directory(root() / dir);
    touch(root() / "some" / "FARM2.PXL");
    for (const char* name : {"FARM1.PXL", "FARM2.PXL", "FARM3.PXL", "FARM4.PXL"}) {
      touch(root() / "all" / name);
    }
    // A directory under a picture's name, which must not count as a picture.
    fs::create_directory(root() / "fake" / "FARM1.PXL");
  }
  const fs::path& root() const { return scratch_.path(); }
  fs::path dir(const char* name) const { return root() / name; }

 private:
  ScratchDirectory scratch_{"kesta_pictures"};
};

TEST_F(PictureDirectoryTest, AnyOfTheFourFilesMakesADirectoryHoldThePictures) {
  EXPECT_FALSE(holds_pictures(dir("empty")));
  // Holds FARM2.PXL alone, so the search has to go on past a missing first picture.
  EXPECT_TRUE(holds_pictures(dir("some")));
  EXPECT_TRUE(holds_pictures(dir("all")));
  EXPECT_FALSE(holds_pictures(dir("fake")));
  EXPECT_FALSE(holds_pictures(dir("nowhere")));
}

TEST_F(PictureDirectoryTest, GivenThenCurrentThenTheFirstShippedCopiesThenTheCurrentAnyway) {
  using Reason = PictureDirectory::Reason;
  struct Case {
    PictureSearch search;
    fs::path chosen;
    Reason reason;
  };
  // Each search is written as given, current, shipped, followed by the path and the reason
  // expected. In the fourth case "fake" and "nowhere" are passed over and "some" wins over the
  // fuller "all" because it comes first.
  const std::vector<Case> cases = {
      // Given, even empty or missing: the user said where.
      {{dir("empty"), dir("all"), {dir("all")}}, dir("empty"), Reason::kGiven},
      {{dir("nowhere"), dir("all"), {}}, dir("nowhere"), Reason::kGiven},
      // One picture makes the current directory the place, before any shipped copy.
      {{std::nullopt, dir("some"), {dir("all")}}, dir("some"), Reason::kCurrent},
      {{std::nullopt, dir("empty"), {dir("fake"), dir("nowhere"), dir("some"), dir("all")}},
       dir("some"),
       Reason::kShipped},
      {{std::nullopt, dir("fake"), {dir("empty")}}, dir("fake"), Reason::kNoneFound},
  };
  for (const Case& c : cases) {
    const PictureDirectory chosen = choose_picture_directory(c.search);
    EXPECT_EQ(chosen.path, c.chosen);
    EXPECT_EQ(chosen.reason, c.reason) << c.chosen;
  }
  const PictureDirectory none =
      choose_picture_directory({std::nullopt, dir("empty"), {dir("fake")}});
  // The current directory leads the list although the search names it apart from the shipped ones.
  EXPECT_EQ(none.looked_in, (std::vector<fs::path>{dir("empty"), dir("fake")}));
}

TEST_F(PictureDirectoryTest,
       ShippedCopiesAreTheSourceTreesForABuildThenThePrefixesThenTheConfigured) {
  const InstallLayout layout{"bin", "share/kesta", "/usr/local/share/kesta"};
  // A build tree: its CMakeCache.txt names the source tree.
  fs::create_directory(dir("build"));
  // The key stands on the second line, so the reader must go past entries that do not match.
  std::ofstream(dir("build") / "CMakeCache.txt")
      << "CMAKE_BUILD_TYPE:STRING=Debug\nkesta_SOURCE_DIR:STATIC=/src/kesta\n";
  // The directory is called "build", not "bin", so no prefix is derived and the configured
  // directory follows the source tree's directly.
  EXPECT_EQ(shipped_picture_directories(dir("build") / "kesta", layout),
            (std::vector<fs::path>{"/src/kesta/data", "/usr/local/share/kesta"}));
  // Another project's build tree is no source of pictures.
  fs::create_directory(dir("other"));
  std::ofstream(dir("other") / "CMakeCache.txt") << "other_SOURCE_DIR:STATIC=/src/other\n";
  EXPECT_EQ(shipped_picture_directories(dir("other") / "kesta", layout),
            (std::vector<fs::path>{"/usr/local/share/kesta"}));

  // Installed under a prefix, wherever it was moved; the configured one only once.
  EXPECT_EQ(shipped_picture_directories("/opt/k/bin/kesta", layout),
            (std::vector<fs::path>{"/opt/k/share/kesta", "/usr/local/share/kesta"}));
  // The prefix "/usr/local" joined with "share/kesta" is the configured directory itself, so the
  // two candidates fall together.
  EXPECT_EQ(shipped_picture_directories("/usr/local/bin/kesta", layout),
            (std::vector<fs::path>{"/usr/local/share/kesta"}));
  // "libexec" does not match "bin", which leaves the configured directory alone.
  EXPECT_EQ(shipped_picture_directories("/opt/k/libexec/kesta", layout),
            (std::vector<fs::path>{"/usr/local/share/kesta"}));
  // A bindir of two components must be matched and removed whole. The empty full_datadir adds no
  // entry, so the results show the prefix rule by itself.
  const InstallLayout deep{"x/bin", "share/kesta", ""};
  EXPECT_EQ(shipped_picture_directories("/p/x/bin/kesta", deep),
            (std::vector<fs::path>{"/p/share/kesta"}));
  // "bin" matches but "y" is not "x", and with nothing else to add the list is empty.
  EXPECT_EQ(shipped_picture_directories("/p/y/bin/kesta", deep), (std::vector<fs::path>{}));
}

TEST(PictureFilesTest, NamesAreReadInTheChosenDirectoryAndAFailureSaysWhere) {
  VirtualFileSystem disk;
  disk.add("/pics/FARM1.PXL", "0\n");
  // The directory is handed over ready-made, so this test does not depend on how it is chosen.
  PictureFiles files(disk, {"/pics", PictureDirectory::Reason::kShipped, {}});
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<InputFile>>(files.open("FARM1.PXL")));
  EXPECT_EQ(std::get<OpenFailure>(files.open("FARM2.PXL")).message, "File not found");
  // The failed open is recorded too, which shows that both names were joined to the directory
  // before they reached the disk.
  EXPECT_EQ(disk.opened(), (std::vector<std::string>{"/pics/FARM1.PXL", "/pics/FARM2.PXL"}));

  using Reason = PictureDirectory::Reason;
  // Builds a PictureFiles for one choice and asks for its note without trying to open anything;
  // the text depends on the choice and the name alone.
  const auto note = [&](PictureDirectory dir) {
    return PictureFiles(disk, std::move(dir)).open_failure_note("FARM2.PXL");
  };
  EXPECT_EQ(note({"/pics", Reason::kGiven, {}}),
            "cannot open FARM2.PXL in /pics (given with --pictures)");
  EXPECT_EQ(note({"/home/u", Reason::kCurrent, {}}),
            "cannot open FARM2.PXL in /home/u, the current directory, which holds some of the "
            "pictures");
  EXPECT_EQ(note({"/usr/share/kesta", Reason::kShipped, {}}),
            "cannot open FARM2.PXL in /usr/share/kesta, where kesta's own pictures are");
  // The one reason that uses looked_in: its entries appear in order, with a comma between them and
  // none before the first.
  EXPECT_EQ(note({"/home/u", Reason::kNoneFound, {"/home/u", "/usr/share/kesta"}}),
            "cannot open FARM2.PXL in /home/u: no directory holds the pictures (looked in "
            "/home/u, /usr/share/kesta); name one with --pictures DIR");
}

}  // namespace
}  // namespace kesta
