// A script of the user's own commands for the controller, one command a line:
//
//   # a comment: a line whose first character other than a blank is '#'
//   line I 0        the text after "line " and the carriage return ("line" alone: CR alone)
//   text ABC        the text after "text ", nothing added
//   ETX             a control byte alone: ETX, EOT, SO or SI
//   wait 66         a timed wait of 66 hundredths of a second; "wait 1.5s" in seconds
//   read 7          asks for register 7 ("? 7 " and CR) and reads its reply
//   read 7 expect 0BF within 2s
//                   the same, the reply required to be 0BF, and waited for 2 s instead of 5
//
// The text of line and text is every byte after the one blank that follows the word, to the
// end of the line, with "\\" for a backslash and "\xHH" for any byte, as a trace writes them;
// no other byte below 20h (tab excepted) or 7Fh may stand in it as it is, so that nothing
// invisible is sent. Any byte string can be written: leading and trailing blanks stand as
// they are (a trailing one is best written \x20), and a text that starts with a word of the
// script is still only text. The TEXT of expect is one word written the same way (a blank in
// it is \x20). Pure: the whole script is read and checked before anything is sent.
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
  std::string bytes;                  // kLine (without the CR), kText, kByte (one byte)
  int hundredths = 0;                 // kWait: the whole length
  int reg = 0;                        // kRead: the register number
  std::optional<std::string> expect;  // kRead: the reply item it must be, if any
  int within = 0;                     // kRead: the reply's time-out in hundredths; 0: the usual
  int line = 0;                       // where it stands in the script, from 1
  friend bool operator==(const ScriptCommand&, const ScriptCommand&) = default;
};

struct ScriptError {
  int line = 0;
  int column = 0;  // from 1, in bytes
  std::string message;
  friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

// The longest wait a script may ask for, in hundredths: an hour.
inline constexpr int kLongestScriptWait = 360'000;
// The highest register number a read may ask for.
inline constexpr int kHighestRegister = 255;
// The longest reply time-out a read may ask for, in hundredths: ten minutes.
inline constexpr int kLongestReplyTime = 60'000;
// A script's bounds: its bytes in all and the bytes of one line (its line feed not counted).
inline constexpr std::size_t kLongestScript = std::size_t{16} * 1024 * 1024;
inline constexpr std::size_t kLongestScriptLine = std::size_t{64} * 1024;
// The errors one reading reports at most; it stops reading after the last of them.
inline constexpr std::size_t kMostScriptErrors = 20;

// One line of a script (without its line feed): nullopt for a comment or a blank line.
std::variant<std::optional<ScriptCommand>, ScriptError> parse_script_line(std::string_view text,
                                                                          int line);

// A script read as it comes, in pieces of any size: each line is parsed once its line feed
// (or the end) is seen, so that no more than a line is held besides the commands. Every error
// is kept, up to kMostScriptErrors; a line longer than kLongestScriptLine is one error and is
// skipped, and a script longer than kLongestScript ends the reading with an error.
class ScriptReader {
 public:
  // Takes the next bytes; false once the reading has stopped (too long, too many errors), when
  // the rest need not be read.
  bool feed(std::string_view bytes);
  // The end of the script: its last line, if it has no line feed, is parsed.
  void finish();

  bool stopped() const { return stopped_; }
  const std::vector<ScriptCommand>& commands() const { return commands_; }
  std::vector<ScriptCommand>& commands() { return commands_; }
  const std::vector<ScriptError>& errors() const { return errors_; }

 private:
  void end_line();
  void add_error(ScriptError error);

  std::vector<ScriptCommand> commands_;
  std::vector<ScriptError> errors_;
  std::string line_text_;
  std::size_t total_ = 0;
  int line_ = 1;
  bool overlong_ = false;  // the line under way is past the bound: its rest is skipped
  bool stopped_ = false;
};

// The whole text of a script: its commands, or every error it has (up to the bound).
std::variant<std::vector<ScriptCommand>, std::vector<ScriptError>> parse_script(
    std::string_view text);

// "12:5: message": where the error stands and what it is.
std::string error_text(const ScriptError& error);

// The command as a script writes it (its bytes escaped, a long text cut), for messages.
std::string command_text(const ScriptCommand& command);

// Bytes from outside for a message: escaped as the trace writes them, cut after `limit`.
std::string shown_bytes(std::string_view bytes, std::size_t limit = 64);

}  // namespace kesta
