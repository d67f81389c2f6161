// The shipped picture files FARM1.PXL .. FARM4.PXL and kesta-pxl, which makes them from the
// source art in data/art. The graphics section sends every item of a picture file as read,
// so the files must have exactly the shape it expects: 64 lines of ten "0XXH" items.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 64;
constexpr int kItemsPerRow = 10;

const fs::path kDataDir = fs::path(KESTA_SOURCE_DIR) / "data";

void write_bytes(const fs::path& path, const std::string& bytes) {
  // Binary mode writes CR LF and lone LF exactly as given on every platform. The stream closes on
  // return, so the file is complete before kesta-pxl is started on it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Inside single quotes the shell takes every character literally except the quote itself. That one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs kesta-pxl with `args` (already quoted) and returns its exit status; stderr goes to `err`.
int run_pxl(const std::string& args, const fs::path& err) {
  // The redirection empties `err` at each run, so a message must be read before the next run with
  // the same file.
  const std::string command =
      shell_quoted(KESTA_PXL) + " " + args + " >/dev/null 2>" + shell_quoted(err.string());
  return shell_status(command);
}

fs::path art_file(int picture) {
  return kDataDir / "art" / ("farm" + std::to_string(picture) + ".txt");
}

fs::path pxl_file(int picture) { return kDataDir / ("FARM" + std::to_string(picture) + ".PXL"); }

// The rows of an art file, its ';' header left out.
std::vector<std::string> art_rows(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line)) {
    // Only lines before the first row count as header. A later line starting with ';' is kept as a
    // row, so it shows up as a wrong count or a pixel mismatch instead of vanishing.
    if (rows.empty() && !line.empty() && line.front() == ';') continue;
    rows.push_back(line);
  }
  return rows;
}

// The lines of a picture file, each ended by CR LF; a fault in the line ends fails the test.
std::vector<std::string> crlf_lines(const std::string& bytes) {
  // Only the pair CR LF splits, so a bare CR or LF stays inside its line for the caller to find.
  // "a\r\nb\r\n" gives two lines, with no empty third. Unended bytes at the end are reported but
  // not returned.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "bytes after the last CR LF: " << bytes.substr(start);
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> split_items(const std::string& line) {
  std::vector<std::string> items;
  std::stringstream in(line);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(item);
  // getline yields nothing after a final comma, so the empty last item is added by hand: "a,"
  // gives "a" and "". Without this, a line of ten items and a stray comma would still count as
  // ten.
  if (!line.empty() && line.back() == ',') items.push_back("");
  return items;
}

// One case per shipped picture.
class PxlFilesTest : public ::testing::TestWithParam<int> {};

TEST_P(PxlFilesTest, GeneratorReproducesTheShippedFile) {
  const ScratchDirectory dir("pxl_files_test");
  ASSERT_FALSE(dir.path().empty());
  const fs::path made = dir.path() / "made.PXL";
  ASSERT_EQ(run_pxl(shell_quoted(art_file(GetParam()).string()) + " " + shell_quoted(made.string()),
                    dir.path() / "stderr"),
            0)
      << read_file_bytes(dir.path() / "stderr");
  const std::string shipped = read_file_bytes(pxl_file(GetParam()));
  const std::string generated = read_file_bytes(made);
  // Without this check an empty or unreadable shipped file could equal an empty generated one and
  // pass.
  ASSERT_FALSE(shipped.empty());
  // The comparison is made inside EXPECT_TRUE so that a mismatch prints the advice below, not the
  // bytes of both files.
  EXPECT_TRUE(generated == shipped)
      << pxl_file(GetParam()) << " is stale: regenerate it from " << art_file(GetParam());
}

TEST_P(PxlFilesTest, HoldsSixtyFourLinesOfTenItemsEndedByCrLf) {
  const std::string bytes = read_file_bytes(pxl_file(GetParam()));
  // Ctrl-Z would end the file early, a NUL would be dropped, a quote would swallow commas.
  for (char c : {'\x1a', '\0', '"'}) EXPECT_EQ(bytes.find(c), std::string::npos);
  const std::vector<std::string> lines = crlf_lines(bytes);
  // This has to be fatal, since the loop indexes `lines` up to kRows - 1.
  ASSERT_EQ(lines.size(), std::size_t{kRows});
  const std::regex item_form("0[0-9A-F]{2}H");
  for (int row = 0; row < kRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row + 1));
    // A bare CR or LF inside a line would split or join items.
    EXPECT_EQ(lines[row].find_first_of("\r\n"), std::string::npos);
    const std::vector<std::string> items = split_items(lines[row]);
    ASSERT_EQ(items.size(), std::size_t{kItemsPerRow}) << lines[row];
    // Builds the command as the items would be sent: "G 10" is 4 characters, and ten times a comma
    // with a four-character item adds 50, which makes the 54 expected below.
    std::string command = "G 10";
    for (const std::string& item : items) {
      EXPECT_TRUE(std::regex_match(item, item_form)) << '"' << item << '"';
      command += "," + item;
    }
    EXPECT_EQ(command.size(), 54u) << command;
  }
}

// Works the packing backwards without kesta-pxl, so it also catches an error that the generator
// and the shipped file share.
TEST_P(PxlFilesTest, DecodesBackToItsArtLeftmostPixelInTheTopBit) {
  const std::vector<std::string> art = art_rows(art_file(GetParam()));
  const std::vector<std::string> lines = crlf_lines(read_file_bytes(pxl_file(GetParam())));
  ASSERT_EQ(art.size(), std::size_t{kRows});
  ASSERT_EQ(lines.size(), std::size_t{kRows});
  for (int row = 0; row < kRows; ++row) {
    std::string pixels;
    for (const std::string& item : split_items(lines[row])) {
      // Skips the leading 0 and the H: "0A1H" gives A1, binary 10100001, which the loop below
      // turns into "#.#....#". An item without hexadecimal digits there makes stoi throw, which
      // fails the test.
      const int byte = std::stoi(item.substr(1, 2), nullptr, 16);
      for (int bit = 7; bit >= 0; --bit) pixels += (byte >> bit) & 1 ? '#' : '.';
    }
    EXPECT_EQ(pixels, art[row]) << "row " << row + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(PxlShipped, PxlFilesTest, ::testing::Values(1, 2, 3, 4),
                         [](const auto& param_info) {
                           // GoogleTest needs names that are unique and made of letters and
                           // digits, so the file's dot and extension are left out.
                           return "FARM" + std::to_string(param_info.param);
                         });

// kesta-pxl on small hand-made art in a temporary directory.
class PxlArtTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test writes to paths built on an
  // empty directory name.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  // Writes `art` to art.txt, runs kesta-pxl on it into out.PXL and returns the exit status.
  int convert(const std::string& art) {
    write_bytes(art_path(), art);
    return run_pxl(shell_quoted(art_path().string()) + " " + shell_quoted(out_path().string()),
                   err_path());
  }

  fs::path art_path() const { return dir_.path() / "art.txt"; }
  fs::path out_path() const { return dir_.path() / "out.PXL"; }
  fs::path err_path() const { return dir_.path() / "stderr"; }

  // GoogleTest builds a new fixture for each test, so each gets its own directory object, made
  // before SetUp() looks at it.
  const ScratchDirectory dir_{"pxl_files_test"};
};

const std::string kLight(80, '.');

// `count` light rows, each ended by a line feed.
std::string light_rows(int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) rows += kLight + "\n";
  return rows;
}

// Three marked rows fix the bit order. Pixel 0 is the top bit of the first item (080H), pixels 8
// to 15 fill the second (0A1H), and pixel 79 is the lowest bit of the tenth (001H). The CR ending
// each art line must not count as an 81st pixel.
TEST_F(PxlArtTest, SkipsTheHeaderAcceptsCrLfArtAndPacksEightPixelsPerItem) {
  std::string art = "; a comment\r\n;\r\n";
  for (int row = 0; row < kRows; ++row) {
    std::string pixels = kLight;
    if (row == 0) pixels[0] = '#';
    if (row == 1) pixels.replace(8, 8, "#.#....#");
    if (row == 63) pixels[79] = '#';
    art += pixels + "\r\n";
  }
  ASSERT_EQ(convert(art), 0) << read_file_bytes(err_path());
  const std::vector<std::string> lines = crlf_lines(read_file_bytes(out_path()));
  ASSERT_EQ(lines.size(), std::size_t{kRows});
  EXPECT_EQ(lines[0], "080H,000H,000H,000H,000H,000H,000H,000H,000H,000H");
  EXPECT_EQ(lines[1], "000H,0A1H,000H,000H,000H,000H,000H,000H,000H,000H");
  EXPECT_EQ(lines[2], "000H,000H,000H,000H,000H,000H,000H,000H,000H,000H");
  EXPECT_EQ(lines[63], "000H,000H,000H,000H,000H,000H,000H,000H,000H,001H");
}

TEST_F(PxlArtTest, AllDarkRowIsTenTimes0FFH) {
  ASSERT_EQ(convert(std::string(80, '#') + "\n" + light_rows(kRows - 1)), 0);
  const std::vector<std::string> lines = crlf_lines(read_file_bytes(out_path()));
  ASSERT_EQ(lines.size(), std::size_t{kRows});
  EXPECT_EQ(lines[0], "0FFH,0FFH,0FFH,0FFH,0FFH,0FFH,0FFH,0FFH,0FFH,0FFH");
}

// `row` counts from 0, while the messages of kesta-pxl count rows and lines from 1: with_row(4,
// ...) changes row 5.
std::string with_row(int row, const std::string& text, int rows = kRows) {
  std::string art;
  for (int i = 0; i < rows; ++i) art += (i == row ? text : kLight) + "\n";
  return art;
}

// A malformed art file and how its message must begin: file and line, maybe more.
struct BadArt {
  std::string what;
  std::string art;
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadArt's namespace.
// Failures then show the short description.
void PrintTo(const BadArt& bad, std::ostream* os) { *os << bad.what; }

// Turns a description into a valid test name: "short row after a header" becomes
// ShortRowAfterAHeader. Other characters are dropped, so two descriptions that differ only in
// those would clash.
std::string test_name(const std::string& what) {
  std::string name;
  bool upper = true;
  for (char c : what) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

// The parameter interface is added beside PxlArtTest, so these cases share convert() and the paths
// while the plain TEST_F tests need no parameter.
class PxlArtRejectsTest : public PxlArtTest, public ::testing::WithParamInterface<BadArt> {};

TEST_P(PxlArtRejectsTest, NamingTheLineAndWritingNothing) {
  EXPECT_EQ(convert(GetParam().art), 1);
  const std::string message = read_file_bytes(err_path());
  EXPECT_NE(message.find("kesta-pxl: " + art_path().string() + ":" + GetParam().message),
            std::string::npos)
      << message;
  EXPECT_FALSE(fs::exists(out_path()));
}

INSTANTIATE_TEST_SUITE_P(
    PxlBadArt, PxlArtRejectsTest,
    ::testing::Values(
        BadArt{"short row after a header", "; header\n" + with_row(4, std::string(79, '.')),
               "6: row 5 has 79 characters"},
        BadArt{"long last row", with_row(63, std::string(81, '.')), "64: row 64 has 81"},
        BadArt{"stray letter", with_row(9, std::string(39, '.') + "x" + std::string(40, '.')),
               "10: column 40: bad character 'x'"},
        BadArt{"blank for a light pixel", with_row(0, std::string(79, '.') + " "),
               "1: column 80: bad character ' '"},
        BadArt{"comment among the rows", with_row(2, ";" + std::string(79, '.')), "3: column 1"},
        BadArt{"empty line among the rows", with_row(30, ""), "31: row 31 has 0"},
        BadArt{"sixty-three rows", light_rows(kRows - 1), "64:"},
        BadArt{"sixty-five rows", light_rows(kRows + 1), "65:"}, BadArt{"empty file", "", "1:"}),
    [](const auto& param_info) { return test_name(param_info.param.what); });

// Wrong usage exits with 2, a file that cannot be read with 1, so a caller can tell them apart.
TEST_F(PxlArtTest, CommandLineErrors) {
  EXPECT_EQ(run_pxl("", err_path()), 2);
  EXPECT_NE(read_file_bytes(err_path()).find("Try 'kesta-pxl --help'"), std::string::npos);
  EXPECT_EQ(run_pxl("--help", err_path()), 0);
  const fs::path missing = dir_.path() / "missing.txt";
  EXPECT_EQ(
      run_pxl(shell_quoted(missing.string()) + " " + shell_quoted(out_path().string()), err_path()),
      1);
  EXPECT_NE(read_file_bytes(err_path()).find("missing.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(out_path()));
}

}  // namespace
}  // namespace kesta
