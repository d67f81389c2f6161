#include "pxl/picture_file_check.h"

#include "sections/picture_file.h"
#include "sim/stepped_controller.h"

namespace kesta::pxl {

namespace {

// The software PL790 in command mode with the graphics origin at the top left.
class Model {
 public:
  Model() { c_.feed("\x03\rG 0,0,0\r"); }
  // Sends `line` with its CR; false when the controller refuses it.
  bool line(const std::string& line) {
    const std::uint64_t before = c_.controller().stats().malformed;
    c_.feed(line + '\r');
    return c_.controller().stats().malformed == before;
  }
  bool dark(int x, int y) const {
    return c_.controller().display().plane_pixel(pl790::Plane::kGraphics, x, y);
  }

 private:
  pl790::SteppedController c_;
};

std::string quoted(const std::string& item) { return "'" + item + "'"; }

}  // namespace

PictureCheck check_picture_file(FileSystem& files, const std::string& name) {
  PictureCheck check;
  auto opened = files.open(name);
  if (const auto* failure = std::get_if<OpenFailure>(&opened)) {
    // The file is named already: a missing one needs no more words, anything else its reason
    // (a FIFO, a directory, what the system said).
    const bool plain = failure->reason.empty() || failure->message == "File not found";
    check.problem =
        PictureProblem{0, plain ? failure->message : failure->message + ": " + failure->reason};
    return check;
  }
  PictureFile picture(std::move(std::get<std::unique_ptr<InputFile>>(opened)));
  Model model;
  for (int row = 0; row < kHeight; ++row) {
    std::vector<std::string> items;
    std::string line = "G " + std::to_string(kBytesPerRow);
    for (int i = 0; i < kBytesPerRow; ++i) {
      const int number = row * kBytesPerRow + i + 1;
      std::optional<std::string> item = picture.read_item();
      if (!item) {
        check.problem =
            PictureProblem{number, picture.failure() + ": LCD4 reads " + std::to_string(kItems) +
                                       " items, the file holds " + std::to_string(number - 1)};
        return check;
      }
      line += "," + *item;
      items.push_back(*item);
    }
    if (model.line(line)) continue;
    // Which item the controller will not take: each alone, as a row of one byte.
    for (int i = 0; i < kBytesPerRow; ++i) {
      if (!Model().line("G 1," + items[i])) {
        check.problem = PictureProblem{row * kBytesPerRow + i + 1,
                                       quoted(items[i]) + " (row " + std::to_string(row + 1) +
                                           ") is not a byte the controller takes"};
        return check;
      }
    }
    check.problem = PictureProblem{
        row * kBytesPerRow + 1,
        "row " + std::to_string(row + 1) + ": the controller refuses the line " + quoted(line)};
    return check;
  }
  while (picture.read_item()) ++check.items_after;
  Bitmap bitmap;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) bitmap.set_dark(x, y, model.dark(x, y));
  }
  check.bitmap = bitmap;
  return check;
}

std::string format_picture_file(const Bitmap& bitmap) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 0; row < kHeight; ++row) {
    for (int i = 0; i < kBytesPerRow; ++i) {
      if (i > 0) out += ',';
      out += '0';
      out += kHex[bitmap.byte(row, i) >> 4];
      out += kHex[bitmap.byte(row, i) & 0x0f];
      out += 'H';
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace kesta::pxl
