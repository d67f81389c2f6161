#include "text/item_reader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kesta {
namespace {

using Medium = ItemReader::Medium;

// Bytes from a string; at its end a file ends, and a serial line has nothing more to give.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::uint8_t> next() override {
    if (at_ == bytes_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::size_t left() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

struct ItemCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> serial;  // the items a serial line gives, in order
  std::vector<std::string> file;    // the items a disk file gives, up to its end
};

std::vector<std::string> all_items(std::string_view bytes, Medium medium, std::size_t most) {
  StringSource source(bytes);
  ItemReader reader(source, medium);
  std::vector<std::string> items;
  while (items.size() < most) {
    auto item = reader.read_item();
    if (!item) break;
    items.push_back(*item);
  }
  return items;
}

class ItemReaderTest : public testing::TestWithParam<ItemCase> {};

TEST_P(ItemReaderTest, ReadsTheItemsEachMediumGives) {
  const ItemCase& c = GetParam();
  // A serial line never ends: read only as many items as it holds whole.
  EXPECT_EQ(all_items(c.bytes, Medium::kSerialLine, c.serial.size()), c.serial);
  EXPECT_EQ(all_items(c.bytes, Medium::kDiskFile, 1000), c.file);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Streams, ItemReaderTest,
    testing::Values(
        ItemCase{"CarriageReturnEndsAReply", "3F\r", {"3F"}, {"3F"}},
        ItemCase{"CommaLeavesTheRestForTheNextRead", "3F,00\r", {"3F", "00"}, {"3F", "00"}},
        ItemCase{"BlanksAroundAreDroppedNotInside", "  a b  \r", {"a b"}, {"a b"}},
        ItemCase{"BlanksOnlyGiveTheEmptyText", "   \r", {""}, {""}},
        // The line feed after a line end stays for the serial line's next read, where it is
        // dropped; a file takes it with the carriage return.
        ItemCase{"LineFeedAfterTheEndIsSkipped", "07\r\n0BF\r\n", {"07", "0BF"}, {"07", "0BF"}},
        // A line feed and then a carriage return end nothing: the item runs on.
        ItemCase{"LineFeedThenCarriageReturnEndsNothing", "ab\n\rcd\r", {"abcd"}, {"abcd"}},
        ItemCase{"NulBytesAreDropped", "a\0b\r"s, {"ab"}, {"ab"}},
        ItemCase{"LeadingTabsAreDropped", "\t5\r", {"5"}, {"5"}},
        // Only a file skips tabs before an item, so only there may a quote follow them.
        ItemCase{"TabBeforeAQuoteQuotesOnlyInAFile", "\t\"q\"\r", {"\"q\""}, {"q"}},
        ItemCase{
            "QuotedTextKeepsCommasAndLineEnds", "\"a,\rb\"  ,c\r", {"a,\rb", "c"}, {"a,\rb", "c"}},
        // After the closing quote any byte but a blank, comma or line end begins the next item.
        ItemCase{"ByteAfterTheClosingQuoteBeginsTheNextItem", "\"x\"y\r", {"x", "y"}, {"x", "y"}},
        ItemCase{"QuoteAfterLeadingLineFeedsInAFile", "\n\r\"q\"\r", {}, {"q"}},
        ItemCase{"LongItemsAreWhole",
                 std::string(300, '7') + "\r",
                 {std::string(300, '7')},
                 {std::string(300, '7')}},
        // A file's last item needs no line end; an empty file has none.
        ItemCase{"FileEndsTheLastItem", "1,2", {"1"}, {"1", "2"}},
        ItemCase{"NothingGivesNoItem", "", {}, {}}),
    [](const testing::TestParamInfo<ItemCase>& param_info) { return param_info.param.name; });

TEST(ItemReaderSerialTest, TheLineFeedAfterALineEndIsLeftInTheQueue) {
  StringSource source("3F\r\n");
  ItemReader reader(source, Medium::kSerialLine);
  EXPECT_EQ(reader.read_item(), "3F");
  EXPECT_EQ(source.left(), 1u);
}

// Bytes from a string; past its end a file ends, and a serial line (which never ends) fails
// the test instead of waiting.
class CountingSource final : public ByteSource {
 public:
  CountingSource(std::string bytes, ItemReader::Medium medium)
      : bytes_(std::move(bytes)), medium_(medium) {}
  std::optional<std::uint8_t> next() override {
    ++taken_;
    if (next_ < bytes_.size()) return static_cast<std::uint8_t>(bytes_[next_++]);
    if (medium_ == ItemReader::Medium::kSerialLine) {
      ADD_FAILURE() << "read past what the far end sent";
      throw std::runtime_error("line drained");
    }
    return std::nullopt;
  }
  std::size_t taken() const { return taken_; }

 private:
  std::string bytes_;
  ItemReader::Medium medium_;
  std::size_t next_ = 0;
  std::size_t taken_ = 0;
};

struct LimitCase {
  const char* name;
  ItemReader::Medium medium;
  std::string before;  // what a read skips before the item
  char fill;           // what the item is made of
  std::string ending;  // what ends it
};

class ItemLimitTest : public testing::TestWithParam<LimitCase> {};

// The whole read, skipped bytes and ending included, fits in kItemByteLimit; one byte more
// than that ends the read as too long, having taken no more than the limit.
TEST_P(ItemLimitTest, AReadTakesAtMostTheLimitThenEndsAsTooLong) {
  const LimitCase& c = GetParam();
  const std::string fits =
      c.before + std::string(kItemByteLimit - c.before.size() - c.ending.size(), c.fill) + c.ending;
  {
    CountingSource source(fits + "1\r", c.medium);
    ItemReader reader(source, c.medium);
    const auto item = reader.read_item();
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(reader.too_long());
    EXPECT_EQ(reader.read_item(), "1") << "the next read starts afresh";
  }
  {
    // Far more than the limit, as a far end or a file that never ends an item sends it.
    CountingSource source(c.before + std::string(4 * kItemByteLimit, c.fill), c.medium);
    ItemReader reader(source, c.medium);
    EXPECT_EQ(reader.read_item(), std::nullopt);
    EXPECT_TRUE(reader.too_long());
    EXPECT_EQ(source.taken(), kItemByteLimit);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Media, ItemLimitTest,
    testing::Values(LimitCase{"SerialPlain", Medium::kSerialLine, "", 'z', "\r"},
                    LimitCase{"SerialAfterBlanks", Medium::kSerialLine, "    ", 'z', ","},
                    LimitCase{"SerialLineFeedsOnly", Medium::kSerialLine, "z", '\n', ","},
                    LimitCase{"SerialQuoted", Medium::kSerialLine, "\"", ',', "\"\r"},
                    LimitCase{"FilePlain", Medium::kDiskFile, "", '7', "\r\n"},
                    LimitCase{"FileQuoted", Medium::kDiskFile, "\"", 'q', "\"\r\n"},
                    // A sparse file reads as NUL bytes: dropped, but counted.
                    LimitCase{"FileNulBytes", Medium::kDiskFile, "", '\0', "\r\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ItemReaderLimitTest, AFileThatEndsWithinTheLimitIsNoOverflow) {
  CountingSource source(std::string(100, '\0'), Medium::kDiskFile);
  ItemReader reader(source, Medium::kDiskFile);
  EXPECT_EQ(reader.read_item(), std::nullopt);
  EXPECT_FALSE(reader.too_long());
}

}  // namespace
}  // namespace kesta
