#include "app/lcd_pictures.h"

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
  // If from() gave a message instead, std::get throws, so the test ends here and does not go on
  // with a made-up value.
  return std::get<LcdPictureNames>(made);
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before lists are compared.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LcdPictureNamesTest, ADirectoryOrANameWithPercentS) {
  const ScratchDirectory scratch("kesta_pictures");
  const std::string dir = scratch.path().string();
  EXPECT_EQ(names(dir).path_for("lcd1"), dir + "/lcd1.png");
  EXPECT_EQ(names(dir + "/").path_for("scroll"), dir + "/scroll.png");
  EXPECT_EQ(names("out/lcd-%s.png").path_for("end"), "out/lcd-end.png");
  EXPECT_EQ(names("%s/%s.png").path_for("lcd6"), "lcd6/lcd6.png");
  // A single file would be overwritten by every section: refused with a way out.
  for (const std::string& value : {std::string("lcd.png"), dir + "/lcd.png", std::string()}) {
    const auto made = LcdPictureNames::from(value);
    ASSERT_TRUE(std::holds_alternative<std::string>(made)) << value;
    EXPECT_NE(std::get<std::string>(made).find("a directory or a name with %s"), std::string::npos);
  }
}

TEST(LcdPictureNamesTest, WritingIsTriedBeforeTheStartAndLeavesNothingBehind) {
  const ScratchDirectory scratch("kesta_pictures");
  const fs::path& dir = scratch.path();
  EXPECT_EQ(names(dir.string()).cannot_write(), std::nullopt);
  EXPECT_TRUE(entries(dir).empty());
  std::ofstream(dir / "file") << "x";
  fs::create_directory(dir / "lcd1.png");
  const std::pair<std::string, std::string> refused[] = {
      {(dir / "missing/%s.png").string(), "No such file or directory"},
      {(dir / "file/%s.png").string(), "Not a directory"},
      {(dir / "%s.png").string(), "it is a directory"},
  };
  for (const auto& [value, reason] : refused) {
    const auto why = names(value).cannot_write();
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
  // The umask is fixed so that the expected mode does not depend on the environment: 0666 without
  // 022 gives 0644, the permissions checked below. It belongs to the whole process, so the old one
  // is put back after the write.
  const mode_t mask = umask(022);
  ASSERT_TRUE(write_png_whole(display, picture.string()));
  umask(mask);
  // The PNG signature shows that the earlier text was replaced, not added to.
  EXPECT_EQ(read_file_bytes(picture).substr(0, 4), "\x89PNG");
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"lcd1.png"});
  EXPECT_EQ(fs::status(picture).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // A missing directory makes the write fail with false, and the picture already there stays
  // alone.
  EXPECT_FALSE(write_png_whole(display, (scratch.path() / "missing" / "x.png").string()));
  EXPECT_EQ(entries(scratch.path()), std::vector<std::string>{"lcd1.png"});
}

TEST(PictureNameTest, TheSixPromptsAndTheEnd) {
  // 0 and 7 lie just outside the range of prompts, 1 and 6 are its ends; 7 has no name here
  // because its picture is taken on the first send of the ending.
  const std::pair<int, std::optional<std::string>> cases[] = {
      {0, std::nullopt}, {1, "lcd1"}, {6, "lcd6"}, {7, std::nullopt}, {0xE, "end"}};
  for (const auto& [section, name] : cases) EXPECT_EQ(picture_name(section), name) << section;
}

}  // namespace
}  // namespace kesta
