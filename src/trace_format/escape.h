// The trace's bytes: printable ASCII stands as it is except the backslash (\\); every other byte
// is \xHH with lower-case hex digits. A trace whose header says bytes=runs writes two or more
// such bytes in a row as one run, \[HHHH...] (two lower-case hex digits a byte): binary data
// takes little more than two chars a byte instead of four. The writer makes them in place, the
// readers undo them and refuse every other spelling, so that within a form one byte has
// exactly one: a lone byte is never a run, two in a row are never apart.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trace_format {

// The most a byte takes written out: \xHH.
inline constexpr std::size_t kMostPerByte = 4;

// How a field's bytes are written.
enum class Spelling {
  kEach,   // each unprintable byte as \xHH: records of a trace without bytes=runs
  kRuns,   // unprintable bytes in a row as one \[...]: records of a trace with bytes=runs
  kField,  // as kEach, the blank as \x20 too, since blanks part a header's fields
};

// The header's field that says the records' bytes are written kRuns.
inline constexpr std::string_view kRunsField = "bytes=runs";

// Writes `bytes` at `out` and returns the end; `out` has room for kMostPerByte a byte.
char* put_bytes(char* out, std::string_view bytes, Spelling spelling = Spelling::kEach);
std::string escaped(std::string_view bytes, Spelling spelling = Spelling::kEach);

// The bytes a field stands for; nullopt with `error` saying why when it is not written as the
// trace writes it in `spelling`.
std::optional<std::string> unescaped(std::string_view field, std::string& error,
                                     Spelling spelling = Spelling::kEach);

}  // namespace trace_format
