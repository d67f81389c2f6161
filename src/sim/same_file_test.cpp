#include "sim/same_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch.h"

namespace pl790 {
namespace {

TEST(SameFileTest, OneFileUnderEveryNameAndTwoFilesApart) {
  const kesta::ScratchDirectory dir("same_file");
  const std::string trace = (dir.path() / "trace.txt").string();
  std::ofstream(trace) << "x";
  std::filesystem::create_symlink(trace, dir.path() / "link.txt");
  std::ofstream(dir.path() / "other.txt") << "x";
  const std::string sub = (dir.path() / "sub").string();
  std::filesystem::create_directory(sub);
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {trace, trace, true},
      {trace, (dir.path() / "link.txt").string(), true},
      {trace, sub + "/../trace.txt", true},
      {trace, (dir.path() / "other.txt").string(), false},
      // Neither there yet: the same path or not.
      {sub + "/r.json", (dir.path() / "sub" / "." / "r.json").string(), true},
      {sub + "/r.json", sub + "/r.xml", false},
      {trace, sub + "/new.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace pl790
