// The trace's bytes: printable ASCII stands as it is except the backslash (\\); every other byte
// is \xHH with lower-case hex digits. The writer makes them in place, the readers undo them and
// refuse every other spelling, so that one byte has exactly one form.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trace_format {

// The most a byte takes written out: \xHH.
inline constexpr std::size_t kMostPerByte = 4;

// Writes `bytes` at `out` and returns the end; `out` has room for kMostPerByte a byte.
char* put_bytes(char* out, std::string_view bytes);
// In a header field the blank is written \x20 too, as blanks part the fields.
std::string escaped(std::string_view bytes, bool blank_escaped = false);

// The bytes a field stands for; nullopt with `error` saying why when it is not written as the
// trace writes it, `blank_escaped` in a header field.
std::optional<std::string> unescaped(std::string_view field, std::string& error,
                                     bool blank_escaped = false);

}  // namespace trace_format
