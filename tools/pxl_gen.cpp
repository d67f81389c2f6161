// pxl_gen: turns one picture of source art into a picture file for the graphics section.
//
//   pxl_gen ART_FILE PXL_FILE
//   pxl_gen --help
//
// ART_FILE is plain text: any number of header lines that start with ';', then 64 rows of
// exactly 80 characters, '#' for a dark pixel and '.' for a light one. A carriage return at
// the end of a line is ignored, so the art survives a CR LF checkout.
//
// PXL_FILE gets 64 lines, one per picture row. Each line holds ten items, one per eight
// pixels with the leftmost pixel in the most significant bit, written as a 0, two upper-case
// hex digits and H ("0FFH", "000H"), separated by commas and ended by CR LF.
//
// A malformed ART_FILE (a row of the wrong length, a character other than '#' or '.', too
// few or too many rows) is reported with its line number, nothing is written, and the exit
// status is 1. A wrong command line exits with 2.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <variant>

namespace kesta {
namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 64;
constexpr int kBytesPerRow = kWidth / 8;

constexpr char kUsage[] =
    "usage: pxl_gen ART_FILE PXL_FILE\n"
    "\n"
    "Converts an 80 x 64 picture drawn in text into a picture file.\n"
    "ART_FILE: header lines starting with ';', then 64 rows of 80 characters,\n"
    "          '#' for a dark pixel and '.' for a light one.\n"
    "PXL_FILE: 64 lines of ten items such as 0FFH (eight pixels each, leftmost pixel\n"
    "          in the top bit), separated by commas, each line ended by CR LF.\n";

// A one-bit picture: eight pixels per byte, the leftmost in the most significant bit.
using Picture = std::array<std::array<std::uint8_t, kBytesPerRow>, kHeight>;

// Why an art file was refused; the text already names the file and the line.
struct ArtError {
  std::string message;
};

std::string printable(char c) {
  if (c >= 0x20 && c < 0x7f) return std::string("'") + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
  return hex;
}

std::variant<Picture, ArtError> parse_art(std::istream& in, const std::string& name) {
  Picture picture{};
  int rows = 0;
  int line_number = 0;
  bool in_header = true;
  std::string line;
  auto error = [&](const std::string& what) {
    return ArtError{name + ":" + std::to_string(line_number) + ": " + what};
  };
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (in_header && !line.empty() && line.front() == ';') continue;
    in_header = false;
    if (rows == kHeight) return error("more than " + std::to_string(kHeight) + " rows");
    if (line.size() != kWidth) {
      return error("row " + std::to_string(rows + 1) + " has " + std::to_string(line.size()) +
                   " characters, expected " + std::to_string(kWidth));
    }
    for (int x = 0; x < kWidth; ++x) {
      if (line[x] == '#') {
        picture[rows][x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      } else if (line[x] != '.') {
        return error("column " + std::to_string(x + 1) + ": bad character " + printable(line[x]) +
                     ", expected '#' or '.'");
      }
    }
    ++rows;
  }
  if (in.bad()) return error("read error");
  if (rows < kHeight) {
    ++line_number;  // the line that should have held the next row
    return error("the art ends after " + std::to_string(rows) + " rows, expected " +
                 std::to_string(kHeight));
  }
  return picture;
}

std::string format_pxl(const Picture& picture) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(kHeight * (kBytesPerRow * 5 + 1));
  for (const auto& row : picture) {
    for (int i = 0; i < kBytesPerRow; ++i) {
      if (i > 0) out += ',';
      out += '0';
      out += kHex[row[i] >> 4];
      out += kHex[row[i] & 0x0f];
      out += 'H';
    }
    out += "\r\n";
  }
  return out;
}

int run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 3) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string art_name = argv[1];
  const std::string pxl_name = argv[2];

  std::ifstream art(art_name, std::ios::binary);
  if (!art) {
    std::cerr << "pxl_gen: cannot open " << art_name << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  auto parsed = parse_art(art, art_name);
  if (auto* bad = std::get_if<ArtError>(&parsed)) {
    std::cerr << "pxl_gen: " << bad->message << "\n";
    return 1;
  }
  const std::string text = format_pxl(std::get<Picture>(parsed));

  // Binary mode: the line ends must be CR LF byte for byte.
  std::ofstream pxl(pxl_name, std::ios::binary | std::ios::trunc);
  if (pxl) pxl.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (pxl) pxl.close();
  if (!pxl) {
    std::cerr << "pxl_gen: cannot write " << pxl_name << ": " << std::strerror(errno) << "\n";
    std::remove(pxl_name.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace kesta

int main(int argc, char** argv) { return kesta::run(argc, argv); }
