// kesta as a user installs it: `cmake --install` into a scratch prefix, the installed programs
// run from another directory, and the Debian package cpack makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "generated/version.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstallTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    fs::create_directory(elsewhere());
    ProgramToRun install;
    install.argv = {CMAKE_COMMAND, "--install", KESTA_BUILD_DIR, "--prefix", prefix().string()};
    const ProgramRun run = run_program(install);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  fs::path prefix() const { return scratch_.path() / "prefix"; }
  // An empty directory, away from the source and the build tree.
  fs::path elsewhere() const { return scratch_.path() / "elsewhere"; }
  ProgramRun run_installed(const char* program, std::vector<std::string> args) const {
    ProgramToRun run;
    run.argv = {(prefix() / "bin" / program).string()};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.working_directory = elsewhere().string();
    return run_program(run);
  }

 private:
  ScratchDirectory scratch_{"kesta_install"};
};

TEST_F(InstallTest, EveryFileStandsWhereGnuInstallDirsPutsIt) {
  for (const char* file :
       {"bin/kesta", "bin/pl790-sim", "share/kesta/FARM1.PXL", "share/kesta/FARM2.PXL",
        "share/kesta/FARM3.PXL", "share/kesta/FARM4.PXL", "share/doc/kesta/README.md",
        "share/doc/kesta/LICENSE", "share/doc/kesta/docs/pl790-model.md",
        "share/doc/kesta/docs/lcd/lcd1.png", "share/man/man1/kesta.1", "share/man/man1/pl790-sim.1",
        "share/bash-completion/completions/kesta", "share/bash-completion/completions/pl790-sim"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
  }
  EXPECT_EQ(fs::status(prefix() / "bin" / "kesta").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
}

TEST_F(InstallTest, TheInstalledProgramsAnswerVersionAndHelpFromAnotherDirectory) {
  for (const char* program : {"kesta", "pl790-sim"}) {
    const ProgramRun version = run_installed(program, {"--version"});
    EXPECT_EQ(version.status, 0) << program << version.err;
    EXPECT_EQ(version.out, std::string(program) + " " + KESTA_VERSION + "\n");
    const ProgramRun help = run_installed(program, {"--help"});
    EXPECT_EQ(help.status, 0) << program << help.err;
    EXPECT_TRUE(help.out.starts_with(std::string("Usage: ") + program)) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  }
}

// The installed kesta started in an empty directory reads the installed pictures: FARM1.PXL
// made unmistakable, FARM2.PXL taken away. About forty seconds of real time, to LCD4.
TEST_F(InstallTest, ASimulatedRunReadsTheInstalledPicturesAndNamesTheMissingOne) {
  const fs::path pictures = prefix() / "share" / "kesta";
  const std::string first_row = "012H,034H,056H,078H,09AH,0BCH,0DEH,0F0H,011H,022H";
  {
    std::ofstream farm1(pictures / "FARM1.PXL", std::ios::binary);
    farm1 << first_row << "\r\n";
    for (int row = 2; row <= 64; ++row) farm1 << "0,0,0,0,0,0,0,0,0,0\r\n";
  }
  fs::remove(pictures / "FARM2.PXL");

  PtySession::Options options;
  options.argv = {(prefix() / "bin" / "kesta").string(), "--simulate"};
  options.working_directory = elsewhere().string();
  options.separate_stderr = true;
  PtySession kesta(options);
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  for (const char* end_text : {"End of LCD1: Box,Text,Bargraph.", "End of LCD2: Large Fonts.",
                               "End of LCD3: Using Registers."}) {
    ASSERT_TRUE(kesta.wait_for_text_at(22, 1, end_text, 60s)) << kesta.screen_text();
    kesta.press_enter();
  }
  // LCD4 prints every picture line it sends.
  ASSERT_TRUE(kesta.wait_for_text("G 10," + first_row, 60s)) << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_for_text("File not found in module KESTA", 60s)) << kesta.screen_text();
  const auto status = answer_hit_any_key(kesta, "x");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(kesta.stderr_text().find("kesta: cannot open FARM2.PXL in " + pictures.string() +
                                     ", where kesta's own pictures are\n"),
            std::string::npos)
      << kesta.stderr_text();
}

// The package's contents and its dependencies as dpkg-shlibdeps found them.
TEST(DebianPackageTest, CpackMakesADebWithTheProgramsThePicturesAndTheirLibraries) {
  if (!fs::exists("/usr/bin/dpkg-shlibdeps") || !fs::exists("/usr/bin/dpkg-deb")) {
    GTEST_SKIP() << "dpkg-dev is not installed";
  }
  const ScratchDirectory out("kesta_deb");
  ProgramToRun cpack;
  cpack.argv = {CPACK_COMMAND,
                "-G",
                "DEB",
                "-B",
                out.path().string(),
                "--config",
                std::string(KESTA_BUILD_DIR) + "/CPackConfig.cmake"};
  const ProgramRun made = run_program(cpack);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  fs::path deb;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") deb = entry.path();
  }
  ASSERT_FALSE(deb.empty()) << made.out;

  const ProgramRun depends = run_program({"/usr/bin/dpkg-deb", "-f", deb.string(), "Depends"});
  for (const char* library : {"libc6", "libncursesw6", "libpng16-16", "libstdc++6"}) {
    EXPECT_NE(depends.out.find(library), std::string::npos) << depends.out;
  }
  EXPECT_EQ(depends.out.find("vterm"), std::string::npos) << depends.out;
  EXPECT_EQ(depends.out.find("gtest"), std::string::npos) << depends.out;
  const ProgramRun contents = run_program({"/usr/bin/dpkg-deb", "-c", deb.string()});
  for (const char* file : {"./usr/bin/kesta", "./usr/bin/pl790-sim", "./usr/share/kesta/FARM1.PXL",
                           "./usr/share/doc/kesta/LICENSE", "./usr/share/man/man1/kesta.1",
                           "./usr/share/bash-completion/completions/kesta"}) {
    EXPECT_NE(contents.out.find(file), std::string::npos) << file << "\n" << contents.out;
  }
}

}  // namespace
}  // namespace kesta
