// The real kesta binary run unattended with no terminal, its screens written to a standard
// output that cannot take them.
#include <gtest/gtest.h>

#include <string>

#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

// A full disk, a reader that has gone (SIGPIPE as kesta finds it, and ignored by the shell
// before kesta starts): whole short runs side by side, each with its status and its standard
// error kept in the directory.
TEST(HeadlessOutputEndToEndTest, ScreensThatCannotBeWrittenFailTheRunWithTheReason) {
  const ScratchDirectory scratch("kesta_headless");
  ASSERT_FALSE(scratch.path().empty());
  const std::string kesta = std::string(KESTA_BINARY) +
                            " --simulate --cts yes --auto=0 --range 0,1 --scroll-seconds 1";
  const std::string command =
      "cd '" + scratch.path().string() + "' || exit 9\n" +
      "{ " + kesta + " >/dev/full 2>full.err; echo $? >full.status; } &\n" +
      "{ " + kesta + " 2>pipe.err; echo $? >pipe.status; } | true &\n" +
      "( trap '' PIPE; { " + kesta + " 2>ignored.err; echo $? >ignored.status; } | true ) &\n" +
      "wait";
  ASSERT_EQ(shell_status(command), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"full", "No space left on device"}, {"pipe", "Broken pipe"}, {"ignored", "Broken pipe"}};
  for (const auto& [name, reason] : cases) {
    const std::string dir = scratch.path().string() + "/" + name;
    EXPECT_EQ(read_file_bytes(dir + ".status"), "1\n") << name;
    const std::string err = read_file_bytes(dir + ".err");
    EXPECT_NE(err.find(std::string("kesta: could not write the screens to standard output: ") +
                       reason + "\n"),
              std::string::npos)
        << name << ": " << err;
    EXPECT_NE(err.find("; exit status 1\n"), std::string::npos) << name << ": " << err;
  }
}

}  // namespace
}  // namespace kesta
