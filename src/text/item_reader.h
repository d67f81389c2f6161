// One reply item, read by the rules the controller's replies and the picture files share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kesta {

// The most bytes one read takes from its medium: the item, whatever is skipped before and
// within it (blanks, tabs, line feeds, NUL bytes) and its ending. Far more than any reply or
// picture value (the longest real one has four characters), and it keeps a far end or a file
// that never ends an item from growing the item, or holding the read, without bound.
inline constexpr std::size_t kItemByteLimit = std::size_t{16} * 1024;

// Where an item's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte; nullopt only at the end of a file (a serial line waits instead).
  virtual std::optional<std::uint8_t> next() = 0;
};

// Reads items one after another from a source. On a serial line a carriage return ends an
// item at once and a line feed after it is left for the next read; in a disk file the line
// feed directly after the carriage return is taken with it, and NUL bytes are dropped before
// the item rules see them.
class ItemReader {
 public:
  enum class Medium { kSerialLine, kDiskFile };
  ItemReader(ByteSource& source, Medium medium) : source_(source), medium_(medium) {}

  // The next item's text; nullopt when the file ends before an item begins, or when the read
  // would take more than kItemByteLimit bytes (then too_long() is true, until the next read).
  std::optional<std::string> read_item();
  bool too_long() const { return too_long_; }

 private:
  std::optional<std::string> read_item_text();
  std::optional<std::uint8_t> get();
  void unget(std::uint8_t b) { held_back_ = b; }
  // After a carriage return that ends an item: in a file, a line feed right after it goes too.
  void finish_line_end();
  std::string read_quoted();
  std::string read_plain(std::uint8_t first);

  ByteSource& source_;
  Medium medium_;
  std::optional<std::uint8_t> held_back_;
  std::size_t taken_ = 0;  // bytes this read has taken from the source
  bool too_long_ = false;
};

}  // namespace kesta
