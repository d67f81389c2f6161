// Pictures drawn in text, the source form of the shipped pictures (data/art):
//
//   ; any number of header lines starting with ';'
//   ........##########......  (64 rows of exactly 80 characters)
//
// '#' is a dark pixel and '.' a light one. A carriage return at the end of a line is ignored,
// so the art survives a CR LF checkout.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "pxl/bitmap.h"

namespace kesta::pxl {

// Why a text was refused, and on which line of it (from 1).
struct ArtError {
  int line = 0;
  std::string message;
};

std::variant<Bitmap, ArtError> parse_art(std::string_view text);

// The art of `bitmap`, with `header` (without its ';') as its first line when not empty.
std::string format_art(const Bitmap& bitmap, std::string_view header = {});

}  // namespace kesta::pxl
