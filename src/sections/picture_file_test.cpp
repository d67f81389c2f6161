/*
 * Drives PictureFile through read_item() and failure(), on contents held by a VirtualFileSystem or
 * produced byte by byte by EndlessFile. The parameterised cases pin how bytes are split into items
 * and what is reported once they run out. The single tests cover a read error, Ctrl-Z, the byte
 * limit, the chunk callback and the release of the file. EndlessFile counts into a variable of the
 * test, which stays readable when the reading is refused or cut off by an exception.
 */
#include "sections/picture_file.h"

#include <gtest/gtest.h>

#include <utility>

#include "testing/virtual/virtual_file_system.h"

namespace kesta {
namespace {

PictureFile open_in(VirtualFileSystem& files, const std::string& name) {
  auto opened = files.open(name);
  // The result is built directly in the caller's object. PictureFile can be neither copied nor
  // moved, since its item reader is bound to the very object it sits in.
  return PictureFile(std::move(std::get<std::unique_ptr<InputFile>>(opened)));
}

// Every item up to the first failure.
std::vector<std::string> read_until_failure(PictureFile& picture) {
  // An empty item is still a string and not nullopt, so it is collected and the loop goes on.
  std::vector<std::string> items;
  while (auto item = picture.read_item()) items.push_back(*item);
  return items;
}

struct ReadCase {
  const char* name;
  // A std::string and not a character pointer, because one case holds NUL bytes.
  std::string contents;
  std::vector<std::string> items;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class PictureFileReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(PictureFileReadTest, ReadsItemsByTheFileRulesThenPastEnd) {
  VirtualFileSystem files;
  files.add("P.PXL", GetParam().contents);
  PictureFile picture = open_in(files, "P.PXL");
  EXPECT_EQ(read_until_failure(picture), GetParam().items);
  EXPECT_EQ(picture.failure(), "Input past end of file");
  // Past the end it stays past the end.
  EXPECT_EQ(picture.read_item(), std::nullopt);
  // This second refusal comes from failed_, which read_item() checks before it asks the reader for
  // anything, so the first message stays.
  EXPECT_EQ(picture.failure(), "Input past end of file");
}

using namespace std::string_literals;

// The s suffix keeps the bytes behind the first NUL, where a plain literal would be cut. The
// literal split after \x1a keeps "cd" from being taken as further hex digits.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PictureFileReadTest,
    testing::Values(
        ReadCase{"CommasAndCarriageReturnLineFeeds", "1,2\r\n3,4\r\n", {"1", "2", "3", "4"}},
        ReadCase{"CarriageReturnAloneEndsALine", "1,2\r3\r", {"1", "2", "3"}},
        ReadCase{"LastItemWithoutLineEndIsValid", "1,2", {"1", "2"}},
        ReadCase{"EmptyFileHasNoItem", "", {}},
        ReadCase{"EmptyLineIsAnEmptyItem", "1\r\n\r\n2\r\n", {"1", "", "2"}},
        ReadCase{"LineOfBlanksIsAnEmptyItem", "1\r\n   \r\n2", {"1", "", "2"}},
        ReadCase{"CommaBeforeLineEndGivesAnEmptyItem", "1,\r\n2", {"1", "", "2"}},
        ReadCase{"TwoCommasGiveAnEmptyItem", "1,,2", {"1", "", "2"}},
        ReadCase{"BareLineFeedsRunLinesTogether", "1,2\n3,4\n", {"1", "23", "4"}},
        ReadCase{"CarriageReturnAfterBareLineFeedIsNoLineEnd", "1,2\n\r3,4", {"1", "23", "4"}},
        // Only a carriage return directly after the skipped line feed goes with it.
        ReadCase{"CarriageReturnAfterABlankAfterAStrayLineFeedEndsAnEmptyItem",
                 "1\r\n\n \r\n2",
                 {"1", "", "2"}},
        ReadCase{"BlanksAndTabsBeforeSkippedBlanksAfterRemoved",
                 " \t 0FFH  ,\t7 \r\n a b ,x\t\r\n",
                 {"0FFH", "7", "a b", "x\t"}},
        ReadCase{"QuotedItemHoldsCommasAndLineEnds", "\"a,b\r\nc\",d", {"a,b\r\nc", "d"}},
        ReadCase{"BlanksAfterClosingQuoteSkippedUpToTheComma", "\"a\"   ,b", {"a", "b"}},
        ReadCase{"LineEndAfterClosingQuoteTakenWithItsLineFeed", "\"a\"\r\n\"b\"\r\n", {"a", "b"}},
        ReadCase{"OtherCharacterAfterClosingQuoteBeginsTheNextItem", "\"a\"b,c", {"a", "b", "c"}},
        ReadCase{"QuotedItemAfterBareLineFeed", "1\r\n\n\"x,y\"\r\n", {"1", "x,y"}},
        ReadCase{"QuotedItemCutShortByTheEnd", "1,\"ab", {"1", "ab"}},
        ReadCase{"NulBytesDroppedWhereverTheyStand",
                 "0\0FFH,\0\"a,\0b\"\0,7\n\0\r8\0\r\n"s,
                 {"0FFH", "a,b", "78"}},
        ReadCase{"CtrlZEndsTheFile", "1,2\x1a,3\r\n", {"1", "2"}},
        ReadCase{"CtrlZEndsAQuotedItem",
                 "\"ab\x1a"
                 "cd\",e",
                 {"ab"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PictureFileTest, ReadErrorGivesTheFileMessageInsteadOfTheItemItSpoiled) {
  VirtualFileSystem files;
  // The error strikes while "22" is being read.
  files.add_failing("P.PXL", "1,22,3\r\n", 4, "Disk media error");
  PictureFile picture = open_in(files, "P.PXL");
  EXPECT_EQ(picture.read_item(), "1");
  // The four bytes "1,22" arrive and the fifth read fails. The reader sees only an end, which
  // would make "22" a valid last item, but read_item() checks failed_ afterwards and drops it.
  EXPECT_EQ(picture.read_item(), std::nullopt);
  EXPECT_EQ(picture.failure(), "Disk media error");
  EXPECT_EQ(picture.read_item(), std::nullopt);
  EXPECT_EQ(picture.failure(), "Disk media error");
}

TEST(PictureFileTest, NothingIsReadAfterCtrlZ) {
  VirtualFileSystem files;
  // Reading the byte after the Ctrl-Z would fail.
  files.add_failing("P.PXL",
                    "1\x1a"
                    "2,3",
                    2, "Disk media error");
  PictureFile picture = open_in(files, "P.PXL");
  // The Ctrl-Z sets ended_, so the call for a second item gets its end from next() without
  // touching the file; one more read would report the disk error instead.
  EXPECT_EQ(read_until_failure(picture), std::vector<std::string>{"1"});
  EXPECT_EQ(picture.failure(), "Input past end of file");
}

// A file that never ends (a sparse file of many gigabytes, a link to a device that never
// runs dry): it yields `fill` for ever and counts what was taken.
class EndlessFile final : public InputFile {
 public:
  EndlessFile(std::uint8_t fill, std::size_t& taken) : fill_(fill), taken_(taken) {}
  Status read_byte(std::uint8_t& byte) override {
    // Far past anything a bounded reader takes: fail rather than run on.
    if (++taken_ > 100 * kItemByteLimit) return Status::kError;
    byte = fill_;
    return Status::kByte;
  }
  std::string error_message() const override { return "read without end"; }

 private:
  std::uint8_t fill_;
  std::size_t& taken_;
};

TEST(PictureFileTest, AFileThatNeverEndsAnItemEndsWithLineBufferOverflowAfterTheLimit) {
  // NUL bytes are dropped, sevens are kept and leading blanks are skipped, yet each kind counts
  // towards the limit.
  for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{'7'}, std::uint8_t{' '}}) {
    std::size_t taken = 0;
    PictureFile picture(std::make_unique<EndlessFile>(fill, taken));
    EXPECT_EQ(picture.read_item(), std::nullopt) << int{fill};
    EXPECT_EQ(picture.failure(), "Line buffer overflow") << int{fill};
    EXPECT_EQ(taken, kItemByteLimit) << int{fill};
  }
}

TEST(PictureFileTest, BetweenChunksRunsAfterEveryChunkAndMayEndTheReading) {
  std::size_t taken = 0;
  int calls = 0;
  {
    PictureFile picture(std::make_unique<EndlessFile>('7', taken), [&] { ++calls; });
    EXPECT_EQ(picture.read_item(), std::nullopt);
    // The division rounds down because a last, partly filled chunk makes no call.
    EXPECT_EQ(calls, static_cast<int>(kItemByteLimit / PictureFile::kChunk));
  }
  struct Ended {};
  taken = 0;
  PictureFile picture(std::make_unique<EndlessFile>('7', taken), [] { throw Ended{}; });
  EXPECT_THROW(picture.read_item(), Ended);
  // The callback runs in the 4096th call of next(), before that call reads its byte, so 4095 bytes
  // have been taken when it throws.
  EXPECT_EQ(taken, PictureFile::kChunk - 1);
}

TEST(PictureFileTest, CloseAndDestructionBothReleaseTheFile) {
  VirtualFileSystem files;
  files.add("P.PXL", "1,2\r\n");
  {
    PictureFile picture = open_in(files, "P.PXL");
    EXPECT_EQ(files.open_now(), 1);
    OpenResource& resource = picture;
    resource.close_resource();
    EXPECT_FALSE(picture.is_open());
    EXPECT_EQ(files.open_now(), 0);
  }
  {
    PictureFile picture = open_in(files, "P.PXL");
    // Nothing closes this one by hand, so the count can fall only through the destructor.
    EXPECT_EQ(files.open_now(), 1);
  }
  EXPECT_EQ(files.open_now(), 0);
}

}  // namespace
}  // namespace kesta
