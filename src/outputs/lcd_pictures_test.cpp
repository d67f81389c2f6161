#include "outputs/lcd_pictures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

LcdPictureNames names(const std::string& value) {
  auto made = LcdPictureNames::from(value);
  EXPECT_TRUE(std::holds_alternative<LcdPictureNames>(made)) << value;
  return std::get<LcdPictureNames>(made);
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LcdPictureNamesTest, ADirectoryANameWithPercentSOrOneNameForTheEnd) {
  const ScratchDirectory scratch("kesta_pictures");
  const std::string dir = scratch.path().string();
  EXPECT_EQ(names(dir).path_for("lcd1"), dir + "/lcd1.png");
  EXPECT_EQ(names(dir + "/").path_for("scroll"), dir + "/scroll.png");
  EXPECT_EQ(names("out/lcd-%s.png").path_for("end"), "out/lcd-end.png");
  EXPECT_EQ(names("%s/%s.png").path_for("lcd6"), "lcd6/lcd6.png");
  // A name of its own keeps the end picture there, and no other.
  const LcdPictureNames one = names(dir + "/last.png");
  EXPECT_EQ(one.path_for("end"), dir + "/last.png");
  EXPECT_EQ(one.path_for("lcd1"), std::nullopt);
  EXPECT_EQ(one.path_for("scroll"), std::nullopt);
  EXPECT_EQ(one.first_path(), dir + "/last.png");
  // The extension is read whatever its case: a picture, not a directory of that name.
  EXPECT_EQ(names(dir + "/LAST.PNG").path_for("end"), dir + "/LAST.PNG");
  EXPECT_EQ(names(dir + "/Last.Png").path_for("lcd1"), std::nullopt);
  std::ofstream(scratch.path() / "notes") << "x";
  for (const std::string& value : {dir + "/notes", std::string()}) {
    const auto made = LcdPictureNames::from(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(made)) << value;
    EXPECT_NE(std::get<std::string>(made).find("a name ending in .png for the end picture"),
              std::string::npos);
  }
}

TEST(LcdPictureNamesTest, ADirectoryThatDoesNotExistIsMadeAtTheStart) {
  const ScratchDirectory scratch("kesta_pictures");
  const fs::path dir = scratch.path() / "shots" / "run2";
  const LcdPictureNames made = names(dir.string());
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(made.path_for("lcd3"), (dir / "lcd3.png").string());
  EXPECT_EQ(made.make_ready(), std::nullopt);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(entries(dir).empty());
  // The other forms have their directory made too, a picture's name left to its picture.
  for (const auto& [value, made_dir] : {
           std::pair{scratch.path() / "pics" / "run2-%s.png", scratch.path() / "pics"},
           std::pair{scratch.path() / "fresh" / "x.PNG", scratch.path() / "fresh"},
       }) {
    EXPECT_EQ(names(value.string()).make_ready(), std::nullopt) << value;
    EXPECT_TRUE(fs::is_directory(made_dir)) << made_dir;
    EXPECT_TRUE(entries(made_dir).empty()) << made_dir;
  }
  EXPECT_FALSE(fs::exists(scratch.path() / "fresh" / "x.PNG"));
  // Once it stands, the same name is the directory it names.
  EXPECT_EQ(names(dir.string()).path_for("end"), (dir / "end.png").string());
  std::ofstream(scratch.path() / "file") << "x";
  const auto why = names((scratch.path() / "file" / "sub").string()).make_ready();
  ASSERT_TRUE(why.has_value());
  EXPECT_NE(why->find("cannot make the directory " + (scratch.path() / "file").string()),
            std::string::npos)
      << *why;
}

TEST(LcdPictureNamesTest, WritingIsTriedBeforeTheStartAndLeavesNothingBehind) {
  const ScratchDirectory scratch("kesta_pictures");
  const fs::path& dir = scratch.path();
  EXPECT_EQ(names(dir.string()).make_ready(), std::nullopt);
  EXPECT_TRUE(entries(dir).empty());
  std::ofstream(dir / "file") << "x";
  fs::create_directory(dir / "lcd1.png");
  const std::pair<std::string, std::string> refused[] = {
      {(dir / "file/%s.png").string(), "Not a directory"},
      {(dir / "%s.png").string(), "it is a directory"},
  };
  for (const auto& [value, reason] : refused) {
    const auto why = names(value).make_ready();
    ASSERT_TRUE(why.has_value()) << value;
    EXPECT_NE(why->find(reason), std::string::npos) << *why;
  }
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"file", "lcd1.png"}));
}

TEST(WritePngWholeTest, ReplacesThePictureWholeUnderItsNameWithTheUmasksMode) {
  const ScratchDirectory scratch("kesta_pictures");
  const fs::path picture = scratch.path() / "lcd1.png";
  std::ofstream(picture) << "an earlier picture";
  const pl790::Display display;
  const mode_t mask = umask(022);
  ASSERT_TRUE(write_png_whole(display, picture.string()));
  umask(mask);
  EXPECT_EQ(read_file_bytes(picture).substr(0, 4), "\x89PNG");
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"lcd1.png"});
  EXPECT_EQ(fs::status(picture).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  EXPECT_FALSE(write_png_whole(display, (scratch.path() / "missing" / "x.png").string()));
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"lcd1.png"});
}

TEST(PictureNameTest, TheSixPromptsAndTheEnd) {
  const std::pair<int, std::optional<std::string>> cases[] = {
      {0, std::nullopt}, {1, "lcd1"}, {6, "lcd6"}, {7, std::nullopt}, {0xE, "end"}};
  for (const auto& [section, name] : cases) EXPECT_EQ(picture_name(section), name) << section;
}

}  // namespace
}  // namespace kesta
