// The picture of one LCD4 picture file: 80 x 64 one-bit pixels, dark or light.
#pragma once

#include <array>
#include <cstdint>

namespace kesta::pxl {

inline constexpr int kWidth = 80;
inline constexpr int kHeight = 64;
inline constexpr int kBytesPerRow = kWidth / 8;  // the items of one picture row
inline constexpr int kItems = kBytesPerRow * kHeight;

// Eight pixels per byte, the leftmost in the most significant bit, as the controller takes
// them: a set bit is a dark (lit) pixel of the LCD.
class Bitmap {
 public:
  bool dark(int x, int y) const { return rows_[y][x / 8] & (0x80 >> (x % 8)); }
  void set_dark(int x, int y, bool dark) {
    const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
    rows_[y][x / 8] = dark ? rows_[y][x / 8] | bit : rows_[y][x / 8] & ~bit;
  }
  std::uint8_t byte(int row, int i) const { return rows_[row][i]; }
  void set_byte(int row, int i, std::uint8_t b) { rows_[row][i] = b; }
  friend bool operator==(const Bitmap&, const Bitmap&) = default;

 private:
  std::array<std::array<std::uint8_t, kBytesPerRow>, kHeight> rows_{};
};

}  // namespace kesta::pxl
