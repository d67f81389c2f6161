#include "text/item_reader.h"

namespace kesta {

namespace {
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kNul = 0x00;
}  // namespace

std::optional<std::uint8_t> ItemReader::get() {
  if (held_back_) {
    const std::uint8_t b = *held_back_;
    held_back_.reset();
    return b;
  }
  for (;;) {
    // Past the limit the read ends as at the end of a file, and read_item() says why.
    if (taken_ == kItemByteLimit) {
      too_long_ = true;
      return std::nullopt;
    }
    ++taken_;
    const auto b = source_.next();
    if (medium_ == Medium::kDiskFile && b == kNul) continue;
    return b;
  }
}

void ItemReader::finish_line_end() {
  if (medium_ != Medium::kDiskFile) return;
  const auto b = get();
  if (b && *b != kLf) unget(*b);
}

std::optional<std::string> ItemReader::read_item() {
  taken_ = 0;
  too_long_ = false;
  std::optional<std::string> item = read_item_text();
  if (too_long_) return std::nullopt;
  return item;
}

std::optional<std::string> ItemReader::read_item_text() {
  auto b = get();
  // Blanks before an item are skipped. In a file, tabs as well, and line feeds (here they end
  // no line) with a carriage return directly after one: none of them is part of an item, so
  // the item after them may still be quoted.
  bool after_line_feed = false;
  for (; b; b = get()) {
    if (*b == ' ' || (medium_ == Medium::kDiskFile && *b == '\t')) {
      after_line_feed = false;
    } else if (medium_ == Medium::kDiskFile && *b == kLf) {
      after_line_feed = true;
    } else if (medium_ == Medium::kDiskFile && *b == kCr && after_line_feed) {
      after_line_feed = false;
    } else {
      break;
    }
  }
  if (!b) return std::nullopt;
  if (*b == '"') return read_quoted();
  return read_plain(*b);
}

std::string ItemReader::read_quoted() {
  std::string item;
  for (;;) {
    const auto b = get();
    if (!b) return item;
    if (*b == '"') break;
    if (*b != kNul) item += static_cast<char>(*b);
  }
  for (;;) {
    const auto b = get();
    if (!b || *b == ',') return item;
    if (*b == ' ') continue;
    if (*b == kCr) {
      finish_line_end();
      return item;
    }
    unget(*b);  // the first byte of the next item
    return item;
  }
}

std::string ItemReader::read_plain(std::uint8_t first) {
  std::string item;
  bool after_line_feed = false;
  for (std::optional<std::uint8_t> b = first; b; b = get()) {
    if (*b == ',') break;
    if (*b == kCr) {
      if (after_line_feed) {
        after_line_feed = false;  // a line feed and a carriage return are no line end
        continue;
      }
      finish_line_end();
      break;
    }
    if (*b == kLf) {
      after_line_feed = true;
      continue;
    }
    if (*b == kNul) continue;
    after_line_feed = false;
    item += static_cast<char>(*b);
  }
  const auto start = item.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  const auto end = item.find_last_not_of(' ');
  return item.substr(start, end - start + 1);
}

}  // namespace kesta
