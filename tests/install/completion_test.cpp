// The bash completion, sourced into a bash of its own and asked as bash asks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/run_program.h"
#include "support/scratch.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

// A directory with two files and a subdirectory, where the completion runs.
class CompletionTest : public testing::Test {
 protected:
  CompletionTest() {
    std::ofstream(scratch_.path() / "a.txt") << "a";
    std::ofstream(scratch_.path() / "b.png") << "b";
    fs::create_directory(scratch_.path() / "sub");
  }

  // The completions, sorted, for the command line `words` with the cursor in the last word,
  // split as bash splits it (at '=').
  std::vector<std::string> complete(std::vector<std::string> words) const {
    ProgramToRun bash;
    bash.argv = {"/bin/bash",
                 "--norc",
                 "--noprofile",
                 "-c",
                 "source \"$0\" || exit 9\n"
                 "complete -p \"${1##*/}\" >/dev/null || exit 8\n"
                 "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
                 "_kesta_complete\n"
                 "printf '%s\\n' \"${COMPREPLY[@]}\"",
                 std::string(KESTA_SOURCE_DIR) + "/completion/kesta.bash"};
    bash.argv.insert(bash.argv.end(), words.begin(), words.end());
    bash.working_directory = scratch_.path().string();
    const ProgramRun run = run_program(bash);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

 private:
  ScratchDirectory scratch_{"kesta_completion"};
};

using Words = std::vector<std::string>;

TEST_F(CompletionTest, OptionsComeFromTheProgramsOwnHelp) {
  EXPECT_EQ(complete({KESTA_BINARY, "--si"}), Words{"--simulate"});
  EXPECT_EQ(complete({KESTA_BINARY, "--p"}),
            (Words{"--panel", "--pictures", "--port", "--prompt"}));
  EXPECT_EQ(complete({KESTA_BINARY, "--scri"}), Words{"--script"});
  // Once each, though the help's text names it again at the start of a line.
  EXPECT_EQ(complete({KESTA_BINARY, "--au"}), Words{"--auto"});
  // A command of pl790-sim offers its own options.
  EXPECT_EQ(complete({PL790_SIM_BINARY, "decode", "--s"}), Words{"--script"});
  EXPECT_EQ(complete({KESTA_BINARY, "/dev/ttyUSB0", "--tr"}), Words{"--trace"});
  EXPECT_EQ(complete({PL790_SIM_BINARY, "--no-"}), (Words{"--no-display", "--no-handshake"}));
}

TEST_F(CompletionTest, ValuesAreFilesDirectoriesOrSerialDevicesAsTheOptionTakes) {
  const Words files{"a.txt", "b.png", "sub"};
  EXPECT_EQ(complete({KESTA_BINARY, "--trace", ""}), files);
  EXPECT_EQ(complete({KESTA_BINARY, "-t", ""}), files);
  EXPECT_EQ(complete({KESTA_BINARY, "--lcd-png", "=", ""}), Words{"sub"});
  EXPECT_EQ(complete({KESTA_BINARY, "--pictures", "="}), Words{"sub"});
  EXPECT_EQ(complete({PL790_SIM_BINARY, "--png", "a"}), Words{"a.txt"});
  // A port that names no serial device is any file: a pty, a symlink of pl790-sim's.
  EXPECT_EQ(complete({KESTA_BINARY, "--port", "su"}), Words{"sub"});
  EXPECT_EQ(complete({KESTA_BINARY, "--panel", "=", ""}), (Words{"auto", "off"}));
  EXPECT_EQ(complete({KESTA_BINARY, "--panel", "o"}), Words{"off"});
  // Values written "--from png|art|pxl" in the help, without '='.
  EXPECT_EQ(complete({KESTA_PXL, "--from", ""}), (Words{"art", "png", "pxl"}));
  EXPECT_EQ(complete({KESTA_PXL, "--to", "p"}), (Words{"png", "pxl"}));
}

TEST_F(CompletionTest, Pl790SimsCommandsTakeTheirOwnOptionsAndATrace) {
  // pl790-sim itself takes no operand: the first word is a command.
  EXPECT_EQ(complete({PL790_SIM_BINARY, ""}), (Words{"check", "decode", "replay"}));
  EXPECT_EQ(complete({PL790_SIM_BINARY, "re"}), Words{"replay"});
  EXPECT_EQ(complete({PL790_SIM_BINARY, "replay", "--p"}), Words{"--png"});
  EXPECT_EQ(complete({PL790_SIM_BINARY, "replay", "--a"}), Words{"--at"});
  EXPECT_EQ(complete({PL790_SIM_BINARY, "decode", "--c"}), Words{"--cts"});
  EXPECT_EQ(complete({PL790_SIM_BINARY, "check", "--c"}), Words{"--cts"});
  // The program's own options are not the commands'.
  EXPECT_EQ(complete({PL790_SIM_BINARY, "replay", "--li"}), Words{});
  EXPECT_EQ(complete({PL790_SIM_BINARY, "decode", "--png"}), Words{});
  EXPECT_EQ(complete({PL790_SIM_BINARY, "replay", "--cts", ""}), (Words{"no", "yes"}));
  EXPECT_EQ(complete({PL790_SIM_BINARY, "replay", "--png", "b"}), Words{"b.png"});
  EXPECT_EQ(complete({PL790_SIM_BINARY, "replay", "--at", "10", ""}),
            (Words{"a.txt", "b.png", "sub"}));
  EXPECT_EQ(complete({PL790_SIM_BINARY, "decode", "a"}), Words{"a.txt"});
  // A command's name further on is only a file's.
  EXPECT_EQ(complete({PL790_SIM_BINARY, "decode", "re"}), Words{});
}

TEST_F(CompletionTest, ThePortIsASerialDevice) {
  Words devices;
  for (const char* dir : {"/dev", "/dev/serial/by-id"}) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
      const std::string path = entry.path().string();
      const std::string name = entry.path().filename().string();
      if (std::string(dir) != "/dev" || name.starts_with("ttyUSB") || name.starts_with("ttyACM") ||
          name.starts_with("ttyS")) {
        devices.push_back(path);
      }
    }
  }
  if (devices.empty()) GTEST_SKIP() << "this machine has no serial device";
  std::sort(devices.begin(), devices.end());
  EXPECT_EQ(complete({KESTA_BINARY, ""}), devices);
  EXPECT_EQ(complete({KESTA_BINARY, "--port=", "/dev/"}), devices);
}

}  // namespace
}  // namespace kesta
