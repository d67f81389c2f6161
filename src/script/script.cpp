#include "script/script.h"

#include <array>

namespace kesta {

namespace {

struct ControlName {
  std::string_view name;
  char code;
};
// The names are matched in capitals exactly; each one sends the single byte beside it.
constexpr std::array kControlNames{ControlName{"ETX", 0x03}, ControlName{"EOT", 0x04},
                                   ControlName{"SO", 0x0E}, ControlName{"SI", 0x0F}};

// A line as it is being read: the text and where the reading stands in it.
struct Cursor {
  // A view into the caller's text, which has to outlive the cursor.
  std::string_view text;
  int line;
  std::size_t at = 0;

  // Positions count from 0 inside the parser and columns from 1 in messages; this is where the one
  // becomes the other.
  ScriptError error(std::size_t column_index, std::string message) const {
    return {line, static_cast<int>(column_index) + 1, std::move(message)};
  }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A printable ASCII character stays as it is; other bytes become an escape the script could
// contain, so 0x0D gives \x0d.
std::string shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string(1, c);
  static constexpr char kDigits[] = "0123456789abcdef";
  return std::string("\\x") + kDigits[u >> 4] + kDigits[u & 15];
}

// The escape at `i` (a backslash) undone into `bytes`; `i` ends on its last character.
std::optional<ScriptError> unescape(const Cursor& c, std::size_t& i, std::string& bytes) {
  const std::string_view t = c.text;
  if (i + 1 < t.size() && t[i + 1] == '\\') {
    bytes += '\\';
    ++i;
    return std::nullopt;
  }
  if (i + 1 < t.size() && t[i + 1] == 'x') {
    // A missing digit counts as a wrong one, so a line that ends in \x4 gets the same error and
    // nothing past its end is read.
    const int high = i + 2 < t.size() ? hex_value(t[i + 2]) : -1;
    const int low = i + 3 < t.size() ? hex_value(t[i + 3]) : -1;
    if (high < 0 || low < 0) return c.error(i, "\\x takes two hexadecimal digits");
    // For \x41 this is 4 * 16 + 1 = 65, the letter A. Moving on by 3 leaves i on the last digit,
    // and the loop in payload steps past it.
    bytes += static_cast<char>(high * 16 + low);
    i += 3;
    return std::nullopt;
  }
  return c.error(i, "a backslash starts \\\\ or \\xHH; write a backslash as \\\\");
}

// The text of line and text (to the end) or of expect (to `to`), its escapes undone.
std::variant<std::string, ScriptError> payload(const Cursor& c, std::size_t from,
                                               std::size_t to = std::string_view::npos) {
  std::string bytes;
  const std::string_view t = c.text.substr(0, to);
  for (std::size_t i = from; i < t.size(); ++i) {
    const auto u = static_cast<unsigned char>(t[i]);
    if (t[i] == '\\') {
      if (auto e = unescape(c, i, bytes)) return *e;
    } else if ((u < 0x20 && t[i] != '\t') || u == 0x7F) {
      // A CR LF file would otherwise send a carriage return more at every line's end.
      const char* hint = t[i] == '\r' ? " (does the file end its lines with CR LF?)" : "";
      return c.error(i, "the byte " + shown(t[i]) + " stands in the text as it is; write it " +
                            shown(t[i]) + hint);
    } else {
      bytes += t[i];
    }
  }
  return bytes;
}

// A whole number of at most `digits` digits from the cursor on; advances past it.
std::optional<long> whole_number(Cursor& c, std::size_t digits) {
  long value = 0;
  std::size_t n = 0;
  while (c.at < c.text.size() && c.text[c.at] >= '0' && c.text[c.at] <= '9') {
    // The limit on digits is what keeps value from overflowing, so callers choose it small.
    // Leading zeros count towards it: with a limit of 3, 0007 is refused.
    if (++n > digits) return std::nullopt;
    value = value * 10 + (c.text[c.at++] - '0');
  }
  if (n == 0) return std::nullopt;
  return value;
}

bool at_word_end(const Cursor& c) { return c.at >= c.text.size() || is_blank(c.text[c.at]); }

// Nothing but blanks may follow the argument of wait and the control bytes.
std::optional<ScriptError> only_blanks_left(const Cursor& c, std::string_view word) {
  for (std::size_t i = c.at; i < c.text.size(); ++i) {
    if (!is_blank(c.text[i])) {
      return c.error(i, "nothing may follow the argument of " + std::string(word) +
                            " (a comment takes a line of its own)");
    }
  }
  return std::nullopt;
}

// "66" in hundredths, or "1.5s" and "2s" in seconds with at most two decimals, up to
// `longest` hundredths; the cursor ends after it. `word` names the command in the errors.
std::variant<int, ScriptError> time_argument(Cursor& c, std::string_view word, long longest,
                                             std::string_view longest_said) {
  const std::size_t start = c.at;
  const std::string w(word);
  const std::string form =
      w + " takes hundredths of a second (" + w + " 66) or seconds (" + w + " 1.5s)";
  const auto whole = whole_number(c, 7);
  if (!whole) return c.error(start, form);
  long hundredths = *whole;
  const bool fraction = c.at < c.text.size() && c.text[c.at] == '.';
  if (fraction) {
    ++c.at;
    const std::size_t digits_at = c.at;
    const auto part = whole_number(c, 2);
    if (!part) return c.error(digits_at, "seconds take one or two decimals (" + w + " 0.66s)");
    hundredths = hundredths * 100 + *part * (c.at - digits_at == 1 ? 10 : 1);
  }
  if (c.at < c.text.size() && c.text[c.at] == 's') {
    ++c.at;
    if (!fraction) hundredths *= 100;
  } else if (fraction) {
    return c.error(c.at, "a " + w + " with decimals is in seconds: end it with s (" + w + " 1.5s)");
  }
  if (!at_word_end(c)) return c.error(c.at, form + ", no other unit");
  if (hundredths > longest) {
    return c.error(start, "a " + w + " of at most " + std::to_string(longest) + " hundredths (" +
                              std::string(longest_said) + ")");
  }
  return static_cast<int>(hundredths);
}

std::variant<ScriptCommand, ScriptError> wait_command(Cursor& c) {
  auto time = time_argument(c, "wait", kLongestScriptWait, "an hour");
  if (auto* e = std::get_if<ScriptError>(&time)) return *e;
  if (auto e = only_blanks_left(c, "wait")) return *e;
  ScriptCommand command;
  command.kind = ScriptCommand::Kind::kWait;
  command.hundredths = std::get<int>(time);
  return command;
}

// expect's one word: the reply item the read must get, escaped as the text of line is.
std::optional<ScriptError> expect_argument(Cursor& c, ScriptCommand& command) {
  const std::size_t from = c.at;
  while (!at_word_end(c)) ++c.at;
  if (c.at == from) return c.error(from, "expect takes the reply as one word (expect 0BF)");
  auto bytes = payload(c, from, c.at);
  if (auto* e = std::get_if<ScriptError>(&bytes)) return *e;
  command.expect = std::get<std::string>(std::move(bytes));
  return std::nullopt;
}

constexpr std::string_view kReadForms =
    "read takes a register number from 0 to 255, then expect TEXT or within TIME (read 7 "
    "expect 0BF within 2s)";

// One of read's words after the register, at the cursor: expect TEXT or within TIME.
std::optional<ScriptError> read_option(Cursor& c, ScriptCommand& command) {
  const std::size_t word_at = c.at;
  while (!at_word_end(c)) ++c.at;
  const std::string_view word = c.text.substr(word_at, c.at - word_at);
  const bool expect = word == "expect";
  if (!expect && word != "within") return c.error(word_at, std::string(kReadForms));
  if (expect ? command.expect.has_value() : command.within != 0) {
    return c.error(word_at, std::string(word) + " is given twice");
  }
  if (c.at >= c.text.size() || c.text[c.at] != ' ') {
    return c.error(c.at, std::string(word) + " is followed by one blank and its argument");
  }
  ++c.at;
  if (expect) return expect_argument(c, command);
  const std::size_t time_at = c.at;
  auto time = time_argument(c, "within", kLongestReplyTime, "ten minutes");
  if (auto* e = std::get_if<ScriptError>(&time)) return *e;
  if (std::get<int>(time) == 0)
    return c.error(time_at, "a reply needs some time: within 1 at least");
  command.within = std::get<int>(time);
  return std::nullopt;
}

// "read 7", then in any order "expect TEXT" and "within TIME", each at most once.
std::variant<ScriptCommand, ScriptError> read_command(Cursor& c) {
  const std::size_t start = c.at;
  const auto reg = whole_number(c, 3);
  if (!reg || *reg > kHighestRegister || !at_word_end(c)) {
    return c.error(start, std::string(kReadForms));
  }
  ScriptCommand command;
  command.kind = ScriptCommand::Kind::kRead;
  command.reg = static_cast<int>(*reg);
  for (;;) {
    while (c.at < c.text.size() && is_blank(c.text[c.at])) ++c.at;
    if (c.at >= c.text.size()) return command;
    if (auto e = read_option(c, command)) return *e;
  }
}

std::variant<ScriptCommand, ScriptError> text_command(Cursor& c, ScriptCommand::Kind kind) {
  // The text begins right at the cursor, so further blanks are part of it: after the word text,
  // two blanks and an a send a blank and the a.
  auto bytes = payload(c, c.at);
  if (auto* e = std::get_if<ScriptError>(&bytes)) return *e;
  ScriptCommand command;
  command.kind = kind;
  command.bytes = std::get<std::string>(std::move(bytes));
  // An empty line is something to send, an empty text is not.
  if (kind == ScriptCommand::Kind::kText && command.bytes.empty()) {
    return c.error(c.at, "text needs something to send");
  }
  return command;
}

// The command that the word at the cursor names; the cursor stands after the word.
std::variant<ScriptCommand, ScriptError> command_for(Cursor& c, std::string_view word,
                                                     std::size_t word_at) {
  const bool ends = c.at >= c.text.size();
  for (const ControlName& control : kControlNames) {
    if (word != control.name) continue;
    if (auto e = only_blanks_left(c, word)) return *e;
    ScriptCommand command;
    command.kind = ScriptCommand::Kind::kByte;
    command.bytes = std::string(1, control.code);
    return command;
  }
  if (word == "line" && ends) return ScriptCommand{};
  const bool known = word == "line" || word == "text" || word == "wait" || word == "read";
  if (!known) {
    return c.error(word_at, "unknown command '" + shown_bytes(word, 32) +
                                "': line, text, ETX, EOT, SO, SI, wait or read (a line to "
                                "send is written 'line I 0')");
  }
  if (ends || c.text[c.at] != ' ') {
    return c.error(c.at, std::string(word) + " is followed by one blank and its argument");
  }
  ++c.at;
  if (word == "line") return text_command(c, ScriptCommand::Kind::kLine);
  if (word == "text") return text_command(c, ScriptCommand::Kind::kText);
  if (word == "wait") return wait_command(c);
  return read_command(c);
}

}  // namespace

// An empty optional means a line without a command: nothing but blanks, or a # as its first other
// character. A # further on is no comment and goes to the command as part of its argument.
std::variant<std::optional<ScriptCommand>, ScriptError> parse_script_line(std::string_view text,
                                                                          int line) {
  Cursor c{text, line};
  while (c.at < text.size() && is_blank(text[c.at])) ++c.at;
  if (c.at == text.size() || text[c.at] == '#') return std::nullopt;
  const std::size_t word_at = c.at;
  while (c.at < text.size() && !is_blank(text[c.at])) ++c.at;
  auto command = command_for(c, text.substr(word_at, c.at - word_at), word_at);
  if (auto* e = std::get_if<ScriptError>(&command)) return *e;
  // The line number is set here once, so the functions that build commands need not fill it in.
  std::get<ScriptCommand>(command).line = line;
  return std::get<ScriptCommand>(std::move(command));
}

}  // namespace kesta
