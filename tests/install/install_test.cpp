// kesta as a user installs it: `cmake --install` into a scratch prefix, the installed programs
// run from another directory, and the Debian package cpack makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "generated/version.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every install of the build writes the build's one install_manifest.txt, which uninstall
// reads: the tests, run side by side, take turns at it.
class ManifestTurn {
 public:
  ManifestTurn() : fd_(::open(KESTA_BUILD_DIR "/install_manifest.lock", O_RDWR | O_CREAT, 0644)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~ManifestTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  ManifestTurn(const ManifestTurn&) = delete;
  ManifestTurn& operator=(const ManifestTurn&) = delete;

 private:
  int fd_;
};

class InstallTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    fs::create_directory(elsewhere());
    const ManifestTurn turn;
    install();
  }
  void install() const {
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
       {"bin/kesta", "bin/pl790-sim", "bin/kesta-pxl", "share/kesta/FARM1.PXL",
        "share/kesta/FARM2.PXL", "share/kesta/FARM3.PXL", "share/kesta/FARM4.PXL",
        "share/doc/kesta/README.md", "share/doc/kesta/copyright", "share/doc/kesta/changelog.gz",
        "share/doc/kesta/docs/pl790-model.md", "share/doc/kesta/docs/ser2net.yaml",
        "share/doc/kesta/docs/lcd/lcd1.png", "share/man/man1/kesta.1.gz",
        "share/man/man1/pl790-sim.1.gz", "share/man/man1/kesta-pxl.1.gz",
        "share/bash-completion/completions/kesta", "share/bash-completion/completions/pl790-sim",
        "share/bash-completion/completions/kesta-pxl"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
  }
  // The labgrid driver where the example environment imports it from, and the example.
  for (const char* file :
       {"share/kesta/labgrid/kestadriver.py", "share/doc/kesta/docs/labgrid/kesta-env.yaml",
        "share/doc/kesta/docs/labgrid/test_kesta.py",
        "share/doc/kesta/docs/labgrid/registers.kes"}) {
    EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
  }
  EXPECT_EQ(fs::status(prefix() / "bin" / "kesta").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
}

// Debian wants a page for every program; a user finds each program and page named in the
// README and the pages' SEE ALSO.
TEST_F(InstallTest, EveryInstalledProgramHasAPageThatTheReadmeAndTheOtherPagesName) {
  const std::string readme = read_file_bytes(fs::path(KESTA_SOURCE_DIR) / "README.md");
  std::vector<std::string> programs;
  // The list is read from what was installed, so a program added later must have its page and its
  // mentions without a change here.
  for (const auto& entry : fs::directory_iterator(prefix() / "bin")) {
    programs.push_back(entry.path().filename().string());
  }
  // With an empty listing the loops below would check nothing and pass.
  ASSERT_GE(programs.size(), 3u);
  for (const std::string& program : programs) {
    const fs::path page = prefix() / "share/man/man1" / (program + ".1.gz");
    EXPECT_TRUE(fs::is_regular_file(page)) << program;
    // The backticks bound the name: `kesta-pxl` in the README does not count as a mention of
    // `kesta`.
    EXPECT_NE(readme.find("`" + program + "`"), std::string::npos) << program;
    EXPECT_NE(readme.find(program + "(1)"), std::string::npos) << program;
    // This is the page's roff source, not its rendered text, hence the macro and the escapes
    // looked for below.
    const ProgramRun text = run_program({"/bin/gzip", "-dc", page.string()});
    for (const std::string& other : programs) {
      if (other == program) continue;
      // Dashes in a page are written \-.
      std::string escaped;
      // pl790-sim becomes pl790\-sim, and the line sought is ".BR pl790\-sim (1)"; .BR joins its
      // arguments, so a reader sees pl790-sim(1).
      for (char c : other) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
      EXPECT_NE(text.out.find(".BR " + escaped + " (1)"), std::string::npos)
          << program << "(1) does not name " << other << "(1)";
    }
  }
}

// The ser2net configuration that the README and kesta(1) show is the installed example, with
// which the end-to-end tests run the real ser2net.
TEST_F(InstallTest, TheSer2netConfigurationShownIsTheInstalledExample) {
  const std::string example = read_file_bytes(prefix() / "share/doc/kesta/docs/ser2net.yaml");
  const std::string readme = read_file_bytes(fs::path(KESTA_SOURCE_DIR) / "README.md");
  const std::string fence = "```yaml\n";
  // The first yaml block is the one taken. The fence is 8 characters long, so the text shown
  // begins at start + 8 and runs to the next three backticks.
  const auto start = readme.find(fence);
  ASSERT_NE(start, std::string::npos);
  const auto end = readme.find("```", start + fence.size());
  const std::string shown = readme.substr(start + fence.size(), end - start - fence.size());
  // Makes sure that the block is the ser2net one; an empty block would be found in any file.
  ASSERT_NE(shown.find("accepter: telnet(rfc2217)"), std::string::npos) << shown;
  // The README may show an excerpt, but it must be one unbroken piece of the example, the same to
  // the last blank.
  EXPECT_NE(example.find(shown), std::string::npos) << shown;
  // The README has been compared by now; a failure above still counts as a failure and not as a
  // skip.
  if (!fs::exists("/usr/bin/man")) GTEST_SKIP() << "man is not installed";
  ProgramToRun man;
  man.argv = {"/usr/bin/man", "-E", "UTF-8", "-l",
              (prefix() / "share/man/man1/kesta.1.gz").string()};
  // The wide page leaves long lines unbroken, and cat as the pager waits for no key.
  man.environment = {"MANWIDTH=100", "MANPAGER=cat", "PAGER=cat"};
  const std::string page = run_program(man).out;
  // Compared line by line, because man indents the page and the block as a whole would not match.
  // An empty line matches trivially.
  std::istringstream lines(shown);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(page.find(line), std::string::npos) << line;
  }
}

// One version, the project's: the programs say it, the pages' footers and the changelog's
// top entry carry it.
TEST_F(InstallTest, ThePagesAndTheChangelogCarryTheProgramsVersion) {
  const std::regex any_version("kesta ([0-9]+\\.[0-9]+\\.[0-9]+)");
  // The README's examples too, as the installation holds it.
  const std::string readme = read_file_bytes(prefix() / "share/doc/kesta/README.md");
  for (std::sregex_iterator v(readme.begin(), readme.end(), any_version), end; v != end; ++v) {
    EXPECT_EQ((*v)[1].str(), KESTA_VERSION) << "README.md: " << (*v)[0].str();
  }
  for (const char* page : {"kesta.1.gz", "pl790-sim.1.gz", "kesta-pxl.1.gz"}) {
    const ProgramRun text =
        run_program({"/bin/gzip", "-dc", (prefix() / "share/man/man1" / page).string()});
    ASSERT_EQ(text.status, 0) << page << text.err;
    // .TH KESTA 1 2026-12-25 "kesta 0.1.0" "User Commands": the date, then the version.
    const std::string first_line = text.out.substr(0, text.out.find('\n'));
    const std::regex heading(
        R"re(\.TH [A-Z0-9\\-]+ 1 \d{4}-\d{2}-\d{2} "kesta ([^"]*)" "User Commands")re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first_line, m, heading)) << page << ": " << first_line;
    EXPECT_EQ(m[1].str(), KESTA_VERSION) << page;
    // An example that shows a version shows this one.
    for (std::sregex_iterator v(text.out.begin(), text.out.end(), any_version), end; v != end;
         ++v) {
      EXPECT_EQ((*v)[1].str(), KESTA_VERSION) << page;
    }
  }
  const ProgramRun changelog =
      run_program({"/bin/gzip", "-dc", (prefix() / "share/doc/kesta/changelog.gz").string()});
  ASSERT_EQ(changelog.status, 0) << changelog.err;
  EXPECT_TRUE(changelog.out.starts_with(std::string("kesta (") + KESTA_VERSION + ") "))
      << changelog.out;
}

TEST_F(InstallTest, TheInstalledProgramsAnswerVersionAndHelpFromAnotherDirectory) {
  for (const char* program : {"kesta", "pl790-sim", "kesta-pxl"}) {
    for (const char* flag : {"--version", "-V"}) {
      const ProgramRun version = run_installed(program, {flag});
      EXPECT_EQ(version.status, 0) << program << " " << flag << version.err;
      EXPECT_EQ(version.out, std::string(program) + " " + KESTA_VERSION + "\n") << flag;
    }
    const ProgramRun help = run_installed(program, {"--help"});
    EXPECT_EQ(help.status, 0) << program << help.err;
    EXPECT_TRUE(help.out.starts_with(std::string("Usage: ") + program)) << help.out;
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  }
}

TEST_F(InstallTest, UninstallTakesAwayWhatTheInstallPutAndLeavesTheRest) {
  const ManifestTurn turn;
  install();  // the manifest is this prefix's
  std::ofstream(prefix() / "share/man/man1/other.1.gz") << "not kesta's";
  ProgramToRun uninstall;
  uninstall.argv = {CMAKE_COMMAND, "--build", KESTA_BUILD_DIR, "--target", "uninstall"};
  const ProgramRun run = run_program(uninstall);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(prefix())) {
    if (!entry.is_directory()) left.push_back(fs::relative(entry.path(), prefix()).string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"share/man/man1/other.1.gz"});
  // kesta's own directories go with their files; the shared ones stay.
  EXPECT_FALSE(fs::exists(prefix() / "share/kesta"));
  EXPECT_FALSE(fs::exists(prefix() / "share/doc/kesta"));
  EXPECT_TRUE(fs::is_directory(prefix() / "share/bash-completion/completions"));
}

// The installed kesta started in an empty directory reads the installed pictures: FARM1.PXL
// made unmistakable, FARM2.PXL taken away. About forty seconds of real time, to LCD4.
TEST_F(InstallTest, ASimulatedRunReadsTheInstalledPicturesAndNamesTheMissingOne) {
  const fs::path pictures = prefix() / "share" / "kesta";
  // LCD4 echoes this row as it sends it, so finding it on the screen later shows that the altered
  // installed file was read.
  const std::string first_row = "012H,034H,056H,078H,09AH,0BCH,0DEH,0F0H,011H,022H";
  {
    // The block around the stream closes it, and so writes the file out, before kesta starts.
    std::ofstream farm1(pictures / "FARM1.PXL", std::ios::binary);
    farm1 << first_row << "\r\n";
    // With the first row this makes 64 rows of ten values.
    for (int row = 2; row <= 64; ++row) farm1 << "0,0,0,0,0,0,0,0,0,0\r\n";
  }
  fs::remove(pictures / "FARM2.PXL");

  PtySession::Options options;
  options.argv = {(prefix() / "bin" / "kesta").string(), "--simulate"};
  options.working_directory = elsewhere().string();
  // Keeps the error message apart from the screen, to be read with stderr_text() at the end.
  options.separate_stderr = true;
  PtySession kesta(options);
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  // The order matters: each Enter starts the next section, and the third starts LCD4, where the
  // pictures are read.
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
  // The directory named must be the one under the prefix, although kesta was started elsewhere.
  EXPECT_NE(kesta.stderr_text().find("kesta: cannot open FARM2.PXL in " + pictures.string() +
                                     ", where kesta's own pictures are\n"),
            std::string::npos)
      << kesta.stderr_text();
}

// The Debian package cpack makes of this build, in `out`; empty when it made none.
fs::path make_deb(const fs::path& out) {
  ProgramToRun cpack;
  cpack.argv = {CPACK_COMMAND,
                "-G",
                "DEB",
                "-B",
                out.string(),
                "--config",
                std::string(KESTA_BUILD_DIR) + "/CPackConfig.cmake"};
  const ProgramRun made = [&cpack] {
    const ManifestTurn turn;
    return run_program(cpack);
  }();
  EXPECT_EQ(made.status, 0) << made.out << made.err;
  for (const auto& entry : fs::directory_iterator(out)) {
    if (entry.path().extension() == ".deb") return entry.path();
  }
  ADD_FAILURE() << "no package: " << made.out;
  return {};
}

// cpack needs dpkg-shlibdeps to work out the dependencies, and the tests read the package with
// dpkg-deb.
bool dpkg_dev_installed() {
  return fs::exists("/usr/bin/dpkg-shlibdeps") && fs::exists("/usr/bin/dpkg-deb");
}

// The package's contents and its dependencies as dpkg-shlibdeps found them.
TEST(DebianPackageTest, CpackMakesADebWithTheProgramsThePicturesAndTheirLibraries) {
  if (!dpkg_dev_installed()) GTEST_SKIP() << "dpkg-dev is not installed";
  const ScratchDirectory out("kesta_deb");
  const fs::path deb = make_deb(out.path());
  ASSERT_FALSE(deb.empty());

  const ProgramRun depends = run_program({"/usr/bin/dpkg-deb", "-f", deb.string(), "Depends"});
  for (const char* library : {"libc6", "libncursesw6", "libpng16-16", "libstdc++6"}) {
    EXPECT_NE(depends.out.find(library), std::string::npos) << depends.out;
  }
  EXPECT_EQ(depends.out.find("vterm"), std::string::npos) << depends.out;
  EXPECT_EQ(depends.out.find("gtest"), std::string::npos) << depends.out;
  EXPECT_EQ(run_program({"/usr/bin/dpkg-deb", "-f", deb.string(), "Version"}).out,
            std::string(KESTA_VERSION) + "\n");
  const ProgramRun contents = run_program({"/usr/bin/dpkg-deb", "-c", deb.string()});
  for (const char* file :
       {"./usr/bin/kesta", "./usr/bin/pl790-sim", "./usr/bin/kesta-pxl",
        "./usr/share/kesta/FARM1.PXL", "./usr/share/doc/kesta/copyright",
        "./usr/share/doc/kesta/changelog.gz", "./usr/share/doc/kesta/docs/ser2net.yaml",
        "./usr/share/man/man1/kesta.1.gz", "./usr/share/bash-completion/completions/kesta",
        "./usr/share/kesta/labgrid/kestadriver.py"}) {
    EXPECT_NE(contents.out.find(file), std::string::npos) << file << "\n" << contents.out;
  }
}

// Debian's own checker: no error (a missing copyright file or changelog, a page not
// compressed, a Maintainer without an address), and no warning either.
TEST(DebianPackageTest, LintianFindsNothingWrongWithThePackage) {
  if (!dpkg_dev_installed()) GTEST_SKIP() << "dpkg-dev is not installed";
  if (!fs::exists("/usr/bin/lintian")) GTEST_SKIP() << "lintian is not installed";
  const ScratchDirectory out("kesta_deb");
  const fs::path deb = make_deb(out.path());
  ASSERT_FALSE(deb.empty());
  const ProgramRun lintian =
      run_program({"/usr/bin/lintian", "--fail-on", "error,warning", deb.string()});
  EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
  // Stricter than the status alone: a remark that lintian prints without failing is caught too.
  EXPECT_EQ(lintian.out, "");
}

}  // namespace
}  // namespace kesta
