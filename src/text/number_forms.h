// The forms in which numbers and fields become text on the wire and on the screen.
#pragma once

#include <string>
#include <string_view>

namespace kesta {

// A sign position (blank or "-") and the digits: " 19", "-3". Non-whole values take at most
// seven significant digits with no trailing zeros and no zero before the point (" .5",
// " 2.5"). Values that fixed notation cannot show in seven digits take the exponent form: the
// mantissa's significant digits with a point after the first one when there are more, "E",
// the exponent's sign and at least two digits (" 1.234568E+07", " 1E-08", "-2.5E+09").
std::string number_text(float value);
// The number text followed by one blank: how a number stands as part of a line.
std::string number_item(float value);
// The text cut to `width` characters, or followed by blanks up to `width`.
std::string field_text(std::string_view text, std::size_t width);

}  // namespace kesta
