#include "app/prompt_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/scratch.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

PromptHistory opened(const fs::path& state) {
  auto h = PromptHistory::open(state.string());
  if (auto* refused = std::get_if<std::string>(&h)) ADD_FAILURE() << *refused;
  return std::get<PromptHistory>(std::move(h));
}

TEST(PromptHistoryTest, TheStateDirectoryIsXdgsOrTheHomes) {
  const struct {
    const char* xdg;
    const char* home;
    std::optional<std::string> place;
  } cases[] = {
      {"/s", "/h", "/s"},
      {nullptr, "/h", "/h/.local/state"},
      {"", "/h", "/h/.local/state"},
      // A relative XDG path is to be ignored, as the XDG base directory rules have it.
      {"rel/state", "/h", "/h/.local/state"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(state_directory(c.xdg, c.home), c.place) << c.xdg;
}

TEST(PromptHistoryTest, IsKeptPrivateAndReadBack) {
  ScratchDirectory dir;
  const fs::path state = dir.path() / "deep" / "state";
  {
    const PromptHistory history = opened(state);
    EXPECT_TRUE(history.load().empty());
    EXPECT_EQ(history.save({"ETX", "read 1 expect 080"}), std::nullopt);
  }
  EXPECT_EQ(mode_of(dir.path() / "deep"), 0700u);
  EXPECT_EQ(mode_of(state / "kesta"), 0700u);
  EXPECT_EQ(mode_of(state / "kesta" / "history"), 0600u);
  EXPECT_EQ(text_of(state / "kesta" / "history"), "ETX\nread 1 expect 080\n");
  EXPECT_FALSE(fs::exists(state / "kesta" / "history.new"));
  EXPECT_EQ(opened(state).load(), (std::vector<std::string>{"ETX", "read 1 expect 080"}));
}

// Links planted where the history's files go are never followed: the file they point at
// keeps what it had, and the history takes their place.
TEST(PromptHistoryTest, LinksPlantedAsItsFilesAreReplacedNotFollowed) {
  ScratchDirectory dir;
  const fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "precious\n";
  {
    const fs::path state = dir.path() / "a";
    fs::create_directories(state / "kesta");
    fs::create_symlink(victim, state / "kesta" / "history");
    fs::create_symlink(victim, state / "kesta" / "history.new");
    const PromptHistory history = opened(state);
    EXPECT_TRUE(history.load().empty());
    EXPECT_EQ(history.save({"ETX"}), std::nullopt);
    EXPECT_FALSE(fs::is_symlink(state / "kesta" / "history"));
    EXPECT_EQ(text_of(state / "kesta" / "history"), "ETX\n");
  }
  EXPECT_EQ(text_of(victim), "precious\n");
}

// Its directory linked elsewhere, or open to others, is no private place: refused.
TEST(PromptHistoryTest, ALinkedOrSharedDirectoryIsRefused) {
  ScratchDirectory dir;
  {
    const fs::path state = dir.path() / "b";
    fs::create_directories(state);
    fs::create_directory(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", state / "kesta");
    auto refused = PromptHistory::open(state.string());
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_NE(std::get<std::string>(refused).find("not a directory of its own"), std::string::npos);
  }
  {
    // A directory others may write to is no private place either.
    const fs::path state = dir.path() / "c";
    fs::create_directories(state / "kesta");
    fs::permissions(state / "kesta", fs::perms::all);
    EXPECT_TRUE(std::holds_alternative<std::string>(PromptHistory::open(state.string())));
  }
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
}

TEST(PromptHistoryTest, ReadingAndWritingAreBounded) {
  ScratchDirectory dir;
  const PromptHistory history = opened(dir.path());
  {
    // A line far past the bound is left out; the lines around it stay.
    std::ofstream out(dir.path() / "kesta" / "history", std::ios::binary);
    out << "first\n" << std::string(10 * kHistoryLine, 'x') << "\nlast\n";
  }
  EXPECT_EQ(history.load(), (std::vector<std::string>{"first", "last"}));
  std::vector<std::string> many;
  for (std::size_t i = 0; i < kHistoryEntries + 50; ++i)
    many.push_back("wait " + std::to_string(i));
  ASSERT_EQ(history.save(many), std::nullopt);
  const std::vector<std::string> back = history.load();
  ASSERT_EQ(back.size(), kHistoryEntries);
  EXPECT_EQ(back.front(), "wait 50");
  EXPECT_EQ(back.back(), many.back());
}

// A pipe planted as the file, with nobody to write to it, is not waited on.
TEST(PromptHistoryTest, APipePlantedAsTheFileIsNotWaitedOn) {
  ScratchDirectory dir;
  const PromptHistory history = opened(dir.path());
  ASSERT_EQ(::mkfifo((dir.path() / "kesta" / "history").c_str(), 0600), 0);
  EXPECT_TRUE(history.load().empty());
}

}  // namespace
}  // namespace kesta
