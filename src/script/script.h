// A script of the user's own commands for the controller, one command a line:
//
//   # a comment: a line whose first character other than a blank is '#'
//   line I 0        the text after "line " and the carriage return ("line" alone: CR alone)
//   text ABC        the text after "text ", nothing added
//   ETX             a control byte alone: ETX, EOT, SO or SI
//   wait 66         a timed wait of 66 hundredths of a second; "wait 1.5s" in seconds
//   read 7          asks for register 7 ("? 7 " and CR) and reads its reply
//
// The text of line and text is every byte after the one blank that follows the word, to the
// end of the line, with "\\" for a backslash and "\xHH" for any byte, as a trace writes them;
// no other byte below 20h (tab excepted) or 7Fh may stand in it as it is, so that nothing
// invisible is sent. Any byte string can be written: leading and trailing blanks stand as
// they are (a trailing one is best written \x20), and a text that starts with a word of the
// script is still only text. Pure: the whole script is read and checked before anything is
// sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kesta {

struct ScriptCommand {
  enum class Kind { kLine, kText, kByte, kWait, kRead };
  Kind kind = Kind::kLine;
  std::string bytes;   // kLine (without the CR), kText, kByte (one byte)
  int hundredths = 0;  // kWait: the whole length
  int reg = 0;         // kRead: the register number
  int line = 0;        // where it stands in the script, from 1
  friend bool operator==(const ScriptCommand&, const ScriptCommand&) = default;
};

struct ScriptError {
  int line = 0;
  int column = 0;  // from 1, in bytes
  std::string message;
};

// The longest wait a script may ask for, in hundredths: an hour.
inline constexpr int kLongestScriptWait = 360'000;
// The highest register number a read may ask for.
inline constexpr int kHighestRegister = 255;

// One line of a script (without its line feed): nullopt for a comment or a blank line.
std::variant<std::optional<ScriptCommand>, ScriptError> parse_script_line(std::string_view text,
                                                                          int line);

// The whole text of a script; the first error ends the reading.
std::variant<std::vector<ScriptCommand>, ScriptError> parse_script(std::string_view text);

// "12:5: message": where the error stands and what it is.
std::string error_text(const ScriptError& error);

}  // namespace kesta
