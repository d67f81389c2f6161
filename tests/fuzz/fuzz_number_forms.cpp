// The number forms and the viewport answer: the first four bytes are a float (every bit
// pattern, NaN and the infinities included), the rest an operator's typed line, read as the
// viewport range is read: the answer's text, then its value, then the value's forms.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "text/input_line.h"
#include "text/number_forms.h"
#include "text/viewport_numbers.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void all_forms(float value) {
  const std::string text = kesta::number_text(value);
  check(!text.empty() && (text[0] == ' ' || text[0] == '-'));
  check(kesta::number_item(value) == text + " ");
  const std::string field = kesta::three_column_field(value);
  check(field.size() >= 3);
  check(field.size() == 3 || field[0] == '%');
  const auto hex = kesta::hex_text(value);
  check(!hex || (!hex->empty() && hex->size() <= 8));
  check(std::isfinite(value) || !hex);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= sizeof(float)) {
    float value;
    std::memcpy(&value, data, sizeof value);
    all_forms(value);
    data += sizeof value;
    size -= sizeof value;
  }
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  const kesta::InputAnswer answer = kesta::parse_input_line(typed);
  check(answer.text.size() <= typed.size());
  if (!answer.redo) {
    const float value = kesta::numeric_value(answer.text);
    // The PC's overflow saturates: a typed answer never gives NaN or an infinity.
    check(std::isfinite(value));
    all_forms(value);
  }
  kesta::field_text(typed, size % 64);
  return 0;
}
