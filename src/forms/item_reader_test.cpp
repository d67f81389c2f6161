#include "forms/item_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace kesta {
namespace {

// Bytes from a string; past its end a file ends, and a serial line (which never ends) fails
// the test instead of waiting.
class StringSource final : public ByteSource {
 public:
  StringSource(std::string bytes, ItemReader::Medium medium)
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
    StringSource source(fits + "1\r", c.medium);
    ItemReader reader(source, c.medium);
    const auto item = reader.read_item();
    ASSERT_TRUE(item.has_value());
    EXPECT_FALSE(reader.too_long());
    EXPECT_EQ(reader.read_item(), "1") << "the next read starts afresh";
  }
  {
    // Far more than the limit, as a far end or a file that never ends an item sends it.
    StringSource source(c.before + std::string(4 * kItemByteLimit, c.fill), c.medium);
    ItemReader reader(source, c.medium);
    EXPECT_EQ(reader.read_item(), std::nullopt);
    EXPECT_TRUE(reader.too_long());
    EXPECT_EQ(source.taken(), kItemByteLimit);
  }
}

using Medium = ItemReader::Medium;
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
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemReaderTest, AFileThatEndsWithinTheLimitIsNoOverflow) {
  StringSource source(std::string(100, '\0'), Medium::kDiskFile);
  ItemReader reader(source, Medium::kDiskFile);
  EXPECT_EQ(reader.read_item(), std::nullopt);
  EXPECT_FALSE(reader.too_long());
}

}  // namespace
}  // namespace kesta
