// The README shows the simulated display after each section and the whole terminal; those
// pictures must be what the program draws today.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "testing/whole_demo.h"

namespace kesta {
namespace {

TEST(LcdPicturesTest, TheReadmePicturesAreWhatAWholeRunDrawsToday) {
  const std::filesystem::path source = KESTA_SOURCE_DIR;
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("kesta_lcd_" + std::to_string(::getpid()));
  const std::string command = std::string(LCD_SNAPSHOTS_BINARY) + " " + out.string() + " " +
                              (source / "data").string() + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"lcd1.png", "lcd2.png", "lcd3.png", "lcd4.png", "lcd5.png", "lcd6.png",
                           "scroll.png", "end.png", "terminal.png"}) {
    const std::string made = read_file_bytes(out / name);
    EXPECT_FALSE(made.empty()) << name;
    EXPECT_TRUE(made == read_file_bytes(source / "docs" / "lcd" / name))
        << name << " has changed: cmake --build build --target lcd_pictures";
  }
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace kesta
