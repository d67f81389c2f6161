/*
 * Feeds picture files to check_picture_file() and compares the bitmap or the reported problem with
 * what is expected. Made-up contents start from the counting() pattern: items_of() spells it as
 * item strings, with_item() and first() spoil or shorten that list, and joined() adds the
 * separators. check() then puts the text into an in-memory file system, while the shipped pictures
 * and their art are read from the source tree.
 */
#include "pxl/picture_file_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/virtual/virtual_file_system.h"
#include "pxl/art.h"
#include "testing/whole_demo.h"

namespace kesta::pxl {
namespace {

// KESTA_SOURCE_DIR has to be defined as a string when this is compiled.
const std::filesystem::path kData = std::filesystem::path(KESTA_SOURCE_DIR) / "data";

// A picture with a pattern that shows a shifted or dropped item: byte i of row r is r * 10 + i.
Bitmap counting() {
  Bitmap b;
  for (int r = 0; r < kHeight; ++r) {
    // The cast keeps the low eight bits: item 6 of row 25 would be 256 and becomes 0. Neighbouring
    // items still differ, so a shift by one shows.
    for (int i = 0; i < kBytesPerRow; ++i) b.set_byte(r, i, static_cast<std::uint8_t>(r * 10 + i));
  }
  return b;
}

// The items of `b` as the shipped files write them, one string each.
std::vector<std::string> items_of(const Bitmap& b) {
  std::vector<std::string> items;
  char buf[8];
  for (int r = 0; r < kHeight; ++r) {
    for (int i = 0; i < kBytesPerRow; ++i) {
      // Byte 255 becomes 0FFH: four characters and the terminator, which fit the buffer.
      std::snprintf(buf, sizeof buf, "0%02XH", b.byte(r, i));
      items.push_back(buf);
    }
  }
  return items;
}

std::string joined(const std::vector<std::string>& items, const std::string& between) {
  std::string s;
  // The separator goes between items only, so the text ends right after the last item unless the
  // caller adds a line end.
  for (std::size_t i = 0; i < items.size(); ++i) s += (i ? between : "") + items[i];
  return s;
}

PictureCheck check(const std::string& contents) {
  // A new file system for each call, so no case sees another's file.
  VirtualFileSystem files;
  files.add("P.PXL", contents);
  return check_picture_file(files, "P.PXL");
}

TEST(PictureFileCheckTest, TheShippedPicturesAreTheirArtAsTheControllerDrawsIt) {
  for (int n = 1; n <= 4; ++n) {
    // The expected picture comes from the text art and the actual one from the PXL file by way of
    // the controller model, so a mistake in either file or either path shows as a difference.
    const auto art =
        parse_art(read_file_bytes(kData / "art" / ("farm" + std::to_string(n) + ".txt")));
    ASSERT_TRUE(std::holds_alternative<Bitmap>(art));
    const PictureCheck c = check(read_file_bytes(kData / ("FARM" + std::to_string(n) + ".PXL")));
    ASSERT_FALSE(c.problem) << c.problem->message;
    ASSERT_TRUE(c.bitmap);
    EXPECT_TRUE(*c.bitmap == std::get<Bitmap>(art)) << "FARM" << n;
    EXPECT_EQ(c.items_after, 0);
  }
}

TEST(PictureFileCheckTest, AnyLayoutTheReaderTakesGivesThePicture) {
  const std::vector<std::string> items = items_of(counting());
  std::vector<std::string> quoted, decimal;
  for (const std::string& item : items) {
    quoted.push_back("\"" + item + "\"");
    // Takes the two hex digits out of the item: 00AH gives "0A", which is written as 10.
    decimal.push_back(std::to_string(std::stoi(item.substr(1, 2), nullptr, 16)));
  }
  // Each layout spells the same 640 values, so one expected bitmap serves them all. The strings
  // with NUL bytes are built with an explicit length, because a plain literal would be cut at the
  // first NUL.
  const std::string layouts[] = {
      format_picture_file(counting()),
      joined(items, ","),                           // one long line
      joined(items, " ,\t") + "\r\n\x1a rest",      // blanks and tabs, Ctrl-Z ends the file
      joined(quoted, "\r\n"),                       // quoted
      joined(decimal, ","),                         // decimal numbers
      std::string("\0", 1) + joined(items, std::string(",\0", 2)),  // NUL bytes are dropped
  };
  for (const std::string& contents : layouts) {
    const PictureCheck c = check(contents);
    ASSERT_FALSE(c.problem) << c.problem->item << ": " << c.problem->message;
    EXPECT_TRUE(*c.bitmap == counting()) << contents.substr(0, 60);
  }
}

// One faulty file and the report it must give. `what` also becomes the test's name, and `item`
// counts from 1 as in PictureProblem.
struct Bad {
  const char* what;
  std::string contents;
  int item;
  const char* message;  // the start of the message
};

// GoogleTest finds this by argument-dependent lookup and prints the short label; otherwise it
// would dump the bytes of the struct.
void PrintTo(const Bad& b, std::ostream* os) { *os << b.what; }

class PictureFileProblemTest : public testing::TestWithParam<Bad> {};

TEST_P(PictureFileProblemTest, IsReportedWithTheItemNumber) {
  const PictureCheck c = check(GetParam().contents);
  ASSERT_TRUE(c.problem);
  EXPECT_EQ(c.problem->item, GetParam().item);
  // Only the start is compared, so a case may give just the part of the message that matters to
  // it.
  EXPECT_TRUE(c.problem->message.starts_with(GetParam().message)) << c.problem->message;
  EXPECT_FALSE(c.bitmap);
}

// `number` runs from 1 to 640, as in the reports. Number 37 is index 36, the seventh item of the
// fourth row, which is why its case expects "row 4".
std::vector<std::string> with_item(int number, const std::string& item) {
  std::vector<std::string> items = items_of(counting());
  items[number - 1] = item;
  return items;
}

// `n` is at most 640; a larger one would append empty items.
std::vector<std::string> first(int n) {
  std::vector<std::string> items = items_of(counting());
  items.resize(n);
  return items;
}

// A file that runs out is reported at the first item it lacks: 639 items give 640, and Ctrl-Z
// after 100 gives 101 whatever follows it. A refused item is reported by its own number, and a
// line refused only as a whole by the first item of its row. The ETX literal is split in two
// because "\x03" followed directly by "1" would be read as one longer hex escape.
INSTANTIATE_TEST_SUITE_P(
    Pxl, PictureFileProblemTest,
    testing::Values(Bad{"an empty file", "", 1,
                        "Input past end of file: LCD4 reads 640 items, the file holds 0"},
                    // A line feed alone ends no item: the whole file is one.
                    Bad{"line feeds alone", joined(items_of(counting()), "\n") + "\n", 2,
                        "Input past end of file: LCD4 reads 640 items, the file holds 1"},
                    Bad{"one item short", joined(first(639), ","), 640,
                        "Input past end of file: LCD4 reads 640 items, the file holds 639"},
                    Bad{"Ctrl Z early", joined(first(100), ",") + "\x1a" + joined(first(540), ","),
                        101, "Input past end of file"},
                    Bad{"a value above a byte", joined(with_item(37, "100H"), ","), 37,
                        "'100H' (row 4) is not a byte the controller takes"},
                    Bad{"an empty item", joined(with_item(5, ""), ","), 5, "'' (row 1)"},
                    Bad{"a lower case hex digit", joined(with_item(640, "0ffH"), ","), 640,
                        "'0ffH' (row 64)"},
                    Bad{"a word", joined(with_item(321, "dark"), ","), 321, "'dark' (row 33)"},
                    Bad{"ETX inside an item",
                        joined(with_item(12,
                                         "0\x03"
                                         "1H"),
                               ","),
                        12, "'0\x03"},
                    // Each item a byte, but the line of ten too long for the controller.
                    Bad{"long numbers", joined(std::vector<std::string>(640, "000000000FFH"), ","),
                        1, "row 1: the controller refuses the line 'G 10,000000000FFH"}),
    [](const auto& param_info) {
      // GoogleTest allows no spaces in a test name, so "Ctrl Z early" becomes CtrlZearly. Labels
      // must still differ once their other characters are gone, as duplicate names are rejected.
      std::string name;
      for (const char* c = param_info.param.what; *c; ++c) {
        // The cast is needed because isalnum() is undefined for negative char values.
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST(PictureFileCheckTest, AMissingFileAndItemsNeverRead) {
  VirtualFileSystem files;
  const PictureCheck missing = check_picture_file(files, "NONE.PXL");
  ASSERT_TRUE(missing.problem);
  EXPECT_EQ(missing.problem->item, 0);
  EXPECT_EQ(missing.problem->message, "File not found");
  // The picture is already complete after 640 items, so these three are counted but cause no
  // problem.
  const PictureCheck longer = check(format_picture_file(counting()) + "0FFH,0FFH,1\r\n");
  EXPECT_FALSE(longer.problem);
  EXPECT_EQ(longer.items_after, 3);
}

TEST(PictureFileCheckTest, TheWrittenFileIsLaidOutAsTheShippedOnes) {
  const std::string text = format_picture_file(counting());
  // A row is ten items of four characters, nine commas and CR LF, which makes 51 bytes, or 3264
  // for the file.
  EXPECT_EQ(text.size(), 64u * (10 * 5 - 1 + 2));
  EXPECT_TRUE(text.starts_with("000H,001H,002H,003H,004H,005H,006H,007H,008H,009H\r\n00AH,"));
  EXPECT_TRUE(text.ends_with(",07EH,07FH\r\n"));  // bytes 638 and 639, cut to eight bits
}

}  // namespace
}  // namespace kesta::pxl
