/*
 * Runs the graphics section against a simulated screen, serial wire, terminal and disk, and
 * compares the whole log of lines and waits with a script built here from separate copies of the
 * bitmap and start lines. Helpers make 640 numbered values per picture, lay them out as file text
 * and turn them into the expected "G 10" lines. The fixture puts a recording file system in front
 * of the virtual one, so the order of opens and closes is checked beside the traffic. Layout cases
 * alter a file that must still be read to the end; failure cases fix how many rows leave before
 * the program ends.
 */
#include "sections/lcd4_graphics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "testing/case_names.h"
#include "testing/virtual_world.h"

namespace kesta {
namespace {

using testing::ElementsAreArray;
using testing::MatchesRegex;

// Given to begin_section before the run and looked for again on the screen afterwards, so the
// prompt test checks the very text it handed in.
constexpr char kEndText[] = "End of LCD4: Graphics.            <F2> to quit";

// The bitmap as its table lists it: runs of equal lines.
struct BitmapRun {
  // Both ends are row numbers counted from 1 and both are included: {19, 20, ...} stands for two
  // lines, {9, 9, ...} for one.
  int first;
  int last;
  const char* text;
};
// The runs must follow one another without a gap or an overlap and end at row 40;
// before_pictures() checks this each time it expands them.
constexpr BitmapRun kBitmapRuns[] = {
    {1, 8, "G 5,000H,000H,000H,000H,000H"},   {9, 9, "G 5,000H,01FH,0FFH,0F8H,000H"},
    {10, 10, "G 5,000H,07FH,0FFH,0FEH,000H"}, {11, 11, "G 5,001H,0FFH,0FFH,0FFH,080H"},
    {12, 12, "G 5,003H,0FFH,0FFH,0FFH,0C0H"}, {13, 13, "G 5,007H,0FFH,0FFH,0FFH,0E0H"},
    {14, 14, "G 5,007H,0FFH,0FFH,0FFH,0F0H"}, {15, 15, "G 5,00FH,0FFH,0FFH,0FFH,0F0H"},
    {16, 16, "G 5,01FH,0FFH,0FFH,0FFH,0F8H"}, {17, 17, "G 5,03FH,0E7H,000H,0E7H,0FCH"},
    {18, 18, "G 5,03FH,0C7H,000H,0E3H,0FCH"}, {19, 20, "G 5,07FH,0C7H,000H,0E3H,0FEH"},
    {21, 22, "G 5,0FFH,0C7H,0FFH,0E3H,0FFH"}, {23, 23, "G 5,0FFH,0CFH,0FFH,0F3H,0FFH"},
    {24, 24, "G 5,0FFH,0DFH,0FFH,0FBH,0FFH"}, {25, 25, "G 5,000H,03CH,063H,01CH,000H"},
    {26, 27, "G 5,000H,07CH,063H,01EH,000H"}, {28, 28, "G 5,000H,0FFH,0FFH,0FFH,000H"},
    {29, 31, "G 5,000H,0FCH,063H,01FH,000H"}, {32, 32, "G 5,000H,0FFH,0FFH,0FFH,000H"},
    {33, 34, "G 5,001H,0FCH,063H,01FH,080H"}, {35, 35, "G 5,003H,0FCH,063H,01FH,0C0H"},
    {36, 40, "G 5,003H,0FFH,0FFH,0FFH,0C0H"},
};

// Indexed by picture number minus one. The blank before the last 0 of the first line is part of
// the expected text, since lines are compared character by character.
const char* const kStartLines[] = {"G 0,0, 0", "G 0,0,10", "G 0,0,20", "G 0,0,30"};

// The log entries up to the first picture: the reset, the built-in bitmap and the text that
// comes before it (no pacing waits in either case).
std::vector<std::string> before_pictures() {
  // With the 40 bitmap lines and the three entries added at the end, the script comes to 52
  // entries, four of them long waits.
  std::vector<std::string> s = {"line:<ETX>", "line:I 0",  "wait:206", "line:<ETX>",   "line:V 0",
                                "line:<ETX>", "line:/I 6", "wait:206", "line:G 0,10,6"};
  int next = 1;
  // `next` is the row that the coming run must start at. After {1, 8} it is 9, which the second
  // run matches, and after {36, 40} it is 41, which the check below the loop expects.
  for (const BitmapRun& run : kBitmapRuns) {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // stand in a function that returns a vector.
    EXPECT_EQ(run.first, next);
    for (int n = run.first; n <= run.last; ++n) s.push_back(std::string("line:") + run.text);
    next = run.last + 1;
  }
  EXPECT_EQ(next, 41);
  s.insert(s.end(), {"wait:206", "line:I 6", "wait:206"});
  return s;
}

// The 640 values of picture p, each one different so that a value out of place shows.
std::vector<std::string> picture_items(int p) {
  std::vector<std::string> items;
  // Picture 1 gets 1000 to 1639 and picture 4 gets 4000 to 4639, so no value occurs in two
  // pictures and each is four characters long. The byte offsets of the failure cases follow from
  // that length.
  for (int i = 0; i < 640; ++i) items.push_back(std::to_string(p * 1000 + i));
  return items;
}

// The values `per_line` to a line, each line ended by `eol`.
std::string layout(const std::vector<std::string>& items, std::size_t per_line,
                   const std::string& eol = "\r\n") {
  std::string s;
  for (std::size_t i = 0; i < items.size(); ++i) {
    s += items[i];
    // A separator follows every value. The last value always gets the line end, even when the line
    // is not full, and gets it once when it also completes a line. `per_line` must not be 0.
    s += (i + 1) % per_line == 0 || i + 1 == items.size() ? eol : ",";
  }
  return s;
}

// The picture lines of `rows` rows: value i of the file in row i / 10 + 1.
std::vector<std::string> picture_lines(const std::vector<std::string>& items, std::size_t rows) {
  // `items` must hold at least ten values for each row asked for, as nothing is checked here.
  // Surplus values are ignored: with 577 values and 57 rows the last 7 stay unused.
  std::vector<std::string> lines;
  for (std::size_t r = 0; r < rows; ++r) {
    std::string line = "G 10";
    for (std::size_t i = 0; i < 10; ++i) line += "," + items[r * 10 + i];
    lines.push_back(line);
  }
  return lines;
}

// The log entries of picture p when its first `rows` rows are sent.
std::vector<std::string> picture_script(int p, const std::vector<std::string>& items,
                                        std::size_t rows = 64) {
  // The start line is expected even with `rows` at 0, because the section sends it before it opens
  // the file. The result has one entry more than `rows`.
  std::vector<std::string> s = {std::string("line:") + kStartLines[p - 1]};
  for (const std::string& line : picture_lines(items, rows)) s.push_back("line:" + line);
  return s;
}

// The section's files as it sees them, with the order of every open and close, and whether
// "Hit any key" was already on the screen when a file was closed.
class WatchedFiles final : public FileSystem {
 public:
  // Keeps references only, so the virtual file system and the console must outlive this object,
  // and this object must outlive each file it hands out, whose destructor writes to `events`.
  WatchedFiles(VirtualFileSystem& files, const Console& console)
      : files_(files), console_(console) {}
  void refuse(const std::string& name, const std::string& message, std::string reason = "") {
    // Takes effect at the next open of that name and stays in force; a second call for the same
    // name replaces the first.
    refused_[name] = OpenFailure{message, std::move(reason)};
  }

  std::variant<std::unique_ptr<InputFile>, OpenFailure> open(const std::string& name) override {
    // Recorded before the outcome is known, so a refused or missing file leaves an "open" with no
    // "close" after it.
    events.push_back("open " + name);
    if (refused_.count(name)) return refused_[name];
    auto opened = files_.open(name);
    if (auto* file = std::get_if<std::unique_ptr<InputFile>>(&opened)) {
      // Only a successful open is wrapped. A failure from the virtual file system goes back
      // unchanged, so a file removed there is reported with that system's own message.
      return std::make_unique<Watched>(*this, name, std::move(*file));
    }
    return opened;
  }
  std::string open_failure_note(const std::string& name) const override {
    // Never empty, so the section always has a place to report. It then leaves out the reason for
    // "File not found" and joins reason and place with "; " for other messages.
    return "where " + name + " was looked for";
  }

  std::vector<std::string> events;

 private:
  class Watched final : public InputFile {
   public:
    Watched(WatchedFiles& owner, std::string name, std::unique_ptr<InputFile> file)
        : owner_(owner), name_(std::move(name)), file_(std::move(file)) {}
    ~Watched() override {
      // The close is noted when the handle is destroyed, not when the end of the data is reached.
      // The suffix " late" makes the event differ from the expected one if the exit prompt was
      // already on the screen.
      owner_.events.push_back("close " + name_ + (owner_.exit_prompt_shown() ? " late" : ""));
    }
    Status read_byte(std::uint8_t& byte) override { return file_->read_byte(byte); }
    std::string error_message() const override { return file_->error_message(); }

   private:
    WatchedFiles& owner_;
    std::string name_;
    std::unique_ptr<InputFile> file_;
  };

  bool exit_prompt_shown() const {
    for (int r = 1; r <= kScreenRows; ++r) {
      // The text counts only from column 1, so the same words further along a row are not taken
      // for the exit prompt.
      if (console_.screen().row_text(r).starts_with("Hit any key")) return true;
    }
    return false;
  }

  VirtualFileSystem& files_;
  const Console& console_;
  std::map<std::string, OpenFailure> refused_;
};

// A world whose section reads its files through WatchedFiles; FARM1.PXL to FARM4.PXL hold
// picture_items(p), ten to a line, unless a test puts something else there.
class Lcd4Fixture {
 public:
  Lcd4Fixture() {
    // The members are complete before this body runs, so the files go into the virtual system that
    // `files` already refers to. A test that adds the same name later puts its own contents in
    // place of these.
    for (int p = 1; p <= 4; ++p) world.files.add(farm(p), layout(picture_items(p), 10));
  }
  // Spelled out here instead of calling picture_file_name(), so a change in the section's names
  // shows up as a difference in the events.
  static std::string farm(int p) { return "FARM" + std::to_string(p) + ".PXL"; }

  std::optional<ProgramEnd> run_section(bool cts_used) {
    // The result is empty when the section returns normally and holds the status and note when the
    // program ended inside it. The setup calls run inside world.run too, so an ending there is
    // caught the same way.
    return world.run([&] {
      world.open(cts_used);
      demo.begin_section(4, kEndText);
      lcd4_graphics(demo);
    });
  }
  std::optional<std::string> row_starting(const std::string& prefix) const {
    for (int r = 1; r <= kScreenRows; ++r) {
      // Gives the topmost match without its trailing blanks, which lets a caller match the whole
      // row against a pattern.
      if (world.row(r).starts_with(prefix)) return world.trimmed_row(r);
    }
    return std::nullopt;
  }

  // The order of these three members matters: `files` is built from `world`, and `demo` from both,
  // and they are destroyed in reverse. This `demo` is not world.demo; it shares the console, link
  // and waits but reads through the recorder.
  VirtualWorld world;
  WatchedFiles files{world.files, world.console};
  Demo demo{world.console, world.link, world.waits, files};
};

// Each file must be closed before the next one is opened, and a close marked " late" would not
// match either.
const std::vector<std::string> kOpenCloseInOrder = {
    "open FARM1.PXL", "close FARM1.PXL", "open FARM2.PXL", "close FARM2.PXL",
    "open FARM3.PXL", "close FARM3.PXL", "open FARM4.PXL", "close FARM4.PXL"};

// Notes at every wait whether the PC screen held anything but blanks.
class ScreenAtWaits final : public WaitObserver {
 public:
  explicit ScreenAtWaits(const Console& console) : console_(console) {}
  void on_wait(Instant, int, Instant) override {
    for (int r = 1; r <= kScreenRows; ++r) {
      // Counts rows, not waits: a screen with two rows of text adds 2. Zero therefore means that
      // the screen was blank at the end of every wait.
      if (console_.screen().row_text(r) != std::string(kScreenColumns, ' ')) ++with_text;
    }
  }
  int with_text = 0;

 private:
  const Console& console_;
};

// The fixture does not derive from a googletest class, so it can be combined with TestWithParam
// here and with plain Test below, and the failure cases can take it by reference.
class Lcd4Test : public Lcd4Fixture, public testing::TestWithParam<bool> {};

TEST_P(Lcd4Test, SendsBitmapAndPicturesWithoutPacingOnABlankScreenThenPrompts) {
  const bool cts_used = GetParam();
  // Queued before the run, as the section's closing prompt waits for an answer. The text printed
  // on row 24 next must be gone by the first wait, which shows that the section clears the screen
  // first.
  world.terminal.answer("");
  ScreenAtWaits screen_at_waits(world.console);
  world.waits.add_observer(&screen_at_waits);
  world.console.move_cursor(24, 1);
  world.console.print_line("left over from LCD3");
  auto end = run_section(cts_used);
  ASSERT_FALSE(end.has_value());

  std::vector<std::string> expected = before_pictures();
  for (int p = 1; p <= 4; ++p) {
    const auto picture = picture_script(p, picture_items(p));
    expected.insert(expected.end(), picture.begin(), picture.end());
  }
  EXPECT_THAT(world.log.script(), ElementsAreArray(expected));

  Instant last_wait_end{0};
  for (const LogEntry& e : world.log.entries()) {
    if (e.kind != LogEntry::Kind::kWait) continue;
    EXPECT_EQ(e.end - e.at, std::chrono::milliseconds(2060));
    // Overwritten at each wait, so after the loop it holds the end of the fourth, the one just
    // before the first picture.
    last_wait_end = e.end;
  }
  // From the last wait on, the pictures leave back to back: nothing paces them.
  world.link.close_link();
  const std::vector<WireByte>& wire = world.wire.bytes();
  std::size_t first = 0;
  while (first < wire.size() && wire[first].at <= last_wait_end) ++first;
  // Without a byte after the last wait the lookups below would run past the end, so this check is
  // fatal.
  ASSERT_LT(first, wire.size());
  EXPECT_EQ(wire[first].at, last_wait_end + kByteTime);
  std::size_t gaps = 0;
  for (std::size_t i = first + 1; i < wire.size(); ++i) {
    // Equality is exact, so a pause of any length between two bytes counts as a gap, and so would
    // two bytes closer than one byte time.
    if (wire[i].at - wire[i - 1].at != kByteTime) ++gaps;
  }
  EXPECT_EQ(gaps, 0u);

  EXPECT_EQ(screen_at_waits.with_text, 0);
  // Cleared before the prompt: only the prompt's rows, scrolled by its line ends and Enter.
  for (int r = 1; r <= 24; ++r) {
    EXPECT_EQ(world.trimmed_row(r), r == 21 ? kEndText : "") << "row " << r;
  }
  EXPECT_EQ(world.trimmed_row(25), "                                  <CR> to continue");
  EXPECT_EQ(files.events, kOpenCloseInOrder);
  EXPECT_EQ(world.files.open_now(), 0);
  EXPECT_FALSE(world.console.keys().record(FunctionKey::kF2).armed);
}

INSTANTIATE_TEST_SUITE_P(BothCtsAnswers, Lcd4Test, testing::Bool(), cts_case_name);

class Lcd4PicturesTest : public Lcd4Fixture, public testing::Test {};

TEST_F(Lcd4PicturesTest, ScreenKeepsTheLastPictureLinesScrolledAboveABlankRow24) {
  auto end = world.run([&] {
    world.open(true);
    world.console.clear_screen();
    lcd4_pictures(demo);
  });
  ASSERT_FALSE(end.has_value());
  // Lines 234 to 256 of the 256: each line from the 24th on scrolled the area once.
  const std::vector<std::string> last = picture_lines(picture_items(4), 64);
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(world.trimmed_row(r), last[64 - 24 + r]) << "row " << r;
  EXPECT_EQ(world.trimmed_row(24), "");
  EXPECT_EQ(world.trimmed_row(25), "");
  EXPECT_EQ(world.console.screen().cursor_row(), 24);
  EXPECT_EQ(world.console.screen().cursor_column(), 1);
}

// A FARM1.PXL and the 640 values the section must take from it.
struct LayoutCase {
  // Becomes part of the test's name, so it must be unique within the suite and hold only letters,
  // digits and underscores.
  const char* name;
  std::function<std::string(const std::vector<std::string>&)> file;
  // Maps the numbered values to those expected from the altered file. Left out, it gives them back
  // unchanged, for layouts that must not alter what is read.
  std::function<std::vector<std::string>(std::vector<std::string>)> values =
      [](std::vector<std::string> items) { return items; };
};

// googletest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Lcd4LayoutTest : public Lcd4Fixture, public testing::TestWithParam<LayoutCase> {};

TEST_P(Lcd4LayoutTest, FirstPictureTakesItsValuesInFileOrder) {
  const std::vector<std::string> items = picture_items(1);
  world.files.add(farm(1), GetParam().file(items));
  auto end = world.run([&] {
    world.open(true);
    lcd4_pictures(demo);
  });
  ASSERT_FALSE(end.has_value());
  const std::vector<std::string> script = world.log.script();
  // One start line and 64 rows for each of four pictures, 260 entries; no wait is logged. Being
  // fatal, it also protects the slice of the first 65 entries below.
  ASSERT_EQ(script.size(), 4u * 65);
  EXPECT_THAT(std::vector<std::string>(script.begin(), script.begin() + 65),
              ElementsAreArray(picture_script(1, GetParam().values(items))));
  EXPECT_EQ(files.events, kOpenCloseInOrder);
}

// Puts `insert` in front of every value.
std::string with_before_each(const std::vector<std::string>& items, const std::string& insert) {
  std::vector<std::string> changed;
  for (const std::string& v : items) changed.push_back(insert + v);
  return layout(changed, 10);
}

INSTANTIATE_TEST_SUITE_P(
    PictureFiles, Lcd4LayoutTest,
    testing::Values(
        LayoutCase{"SixtyFourLinesOfTen", [](const auto& items) { return layout(items, 10); }},
        LayoutCase{"SixHundredFortyLinesOfOne", [](const auto& items) { return layout(items, 1); }},
        LayoutCase{"CarriageReturnsAlone",
                   [](const auto& items) { return layout(items, 10, "\r"); }},
        LayoutCase{"ExactlySixHundredFortyWithNoFinalLineEnd",
                   [](const auto& items) {
                     std::string file = layout(items, 10);
                     // Drops the final two-byte line end, so the 640th value is ended by the end
                     // of the file alone.
                     file.resize(file.size() - 2);
                     return file;
                   }},
        LayoutCase{"BlankLineAddsAnEmptyValue",
                   [](const auto& items) {
                     const std::string file = layout(items, 10);
                     const std::size_t first_line_end = file.find("\r\n") + 2;
                     return file.substr(0, first_line_end) + "\r\n" + file.substr(first_line_end);
                   },
                   [](std::vector<std::string> items) {
                     // The empty value becomes number 11 and moves the rest along by one: row 2
                     // starts "G 10,,1010" and value 1639, now the 641st, is not sent.
                     items.insert(items.begin() + 10, "");
                     return items;
                   }},
        LayoutCase{"QuotedValuesKeepTheirCommas",
                   [](const auto& items) {
                     std::vector<std::string> quoted;
                     for (const auto& v : items) quoted.push_back("\"" + v + "\"");
                     // The two blanks after the closing quote must not become part of the value.
                     // The item counts as one of the row's ten, although its comma makes the sent
                     // line read "G 10,1000,1001,1002,0,1,1004" and so on.
                     quoted[3] = "\"0,1\"  ";
                     return layout(quoted, 10);
                   },
                   [](std::vector<std::string> items) {
                     items[3] = "0,1";
                     return items;
                   }},
        LayoutCase{"NulBytesDropped",
                   [](const auto& items) { return with_before_each(items, std::string(1, '\0')); }},
        LayoutCase{"BlanksAndTabsBeforeValuesSkipped",
                   [](const auto& items) { return with_before_each(items, " \t "); }},
        LayoutCase{"CtrlZAfterTheLastValue",
                   [](const auto& items) {
                     // The two literals are kept apart because a hexadecimal escape takes in every
                     // hex digit after it, so "\x1a9" would be read as one character too large for
                     // a byte.
                     return layout(items, 10) + std::string("\x1a") + "9,9,9\r\n";
                   }}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Lcd4PicturesTest, ValuesAfterTheSixHundredFortiethAreNeverRead) {
  const std::string file = layout(picture_items(1), 10);
  // Reading on into the extra line would fail.
  world.files.add_failing(farm(1), file + "9,9,9\r\n", file.size(), "Disk media error");
  auto end = world.run([&] {
    world.open(true);
    lcd4_pictures(demo);
  });
  // The read error sits just behind the 640 values, so a normal return shows that no error was met
  // there; the events then confirm that the other three pictures followed.
  EXPECT_FALSE(end.has_value());
  EXPECT_EQ(files.events, kOpenCloseInOrder);
}

// The file's values with its bare line feeds taken out: each line's last value and the next
// line's first become one.
std::vector<std::string> values_run_together(std::string file) {
  // Ten values to a line over 64 lines leave 63 line feeds between values, so 640 values become
  // 640 - 63 = 577. The tenth is "10091010", made of 1009 and 1010.
  std::erase(file, '\n');
  std::vector<std::string> values;
  std::size_t start = 0;
  for (std::size_t comma; (comma = file.find(',', start)) != std::string::npos; start = comma + 1) {
    values.push_back(file.substr(start, comma - start));
  }
  // The last value has no comma behind it and is added here; text without any comma gives one
  // value.
  values.push_back(file.substr(start));
  return values;
}

// Where the line after the first `lines` lines of a file begins.
std::size_t after_lines(const std::string& file, int lines) {
  std::size_t at = 0;
  // The file must hold at least `lines` line ends of "\r\n", as a failed search is not noticed. A
  // full line of ten values takes 40 + 9 + 2 = 51 bytes, so 25 lines give offset 1275.
  for (int n = 0; n < lines; ++n) at = file.find("\r\n", at) + 2;
  return at;
}

// How a picture file ends the program: picture `failing` has sent `rows` rows when the
// program ends with `message`.
struct FailureCase {
  const char* name;
  std::function<void(Lcd4Fixture&)> setup;
  int failing;
  // Complete rows only. A row's line is sent after its tenth value, so values read into an
  // unfinished row leave no trace in the log.
  std::size_t rows;
  const char* message;
  // False when no file was handed out: the test then expects no close event and adds the file
  // system's place to the note.
  bool opened = true;
  // The file's values, when they are not picture_items(failing).
  std::function<std::vector<std::string>()> values = nullptr;
  // Only the reason goes here; the test appends the place itself.
  const char* note = "";  // the line for standard error
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Lcd4FailureTest : public Lcd4Fixture, public testing::TestWithParam<FailureCase> {};

TEST_P(Lcd4FailureTest, EndsWithTheMessageAfterTheRowsReadAndClosesTheFileFirst) {
  const FailureCase& c = GetParam();
  // Must come before the run, and changes the files that the fixture has already filled in.
  c.setup(*this);
  auto end = run_section(false);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, kExitFatal);
  // Standard error says why the file failed, and for a file that would not open, where it was
  // looked for (the file system's note).
  std::string note = c.note;
  // With the reason "FARM1.PXL is a FIFO, not a file" the result is that text, "; " and "where
  // FARM1.PXL was looked for"; without a reason it is the place alone.
  if (!c.opened) {
    note += std::string(note.empty() ? "" : "; ") + "where " + farm(c.failing) + " was looked for";
  }
  EXPECT_EQ(end->note, note);

  std::vector<std::string> expected = before_pictures();
  std::vector<std::string> events;
  // The pictures before the failing one must have gone out completely, each with its file opened
  // and closed again.
  for (int p = 1; p < c.failing; ++p) {
    const auto picture = picture_script(p, picture_items(p));
    expected.insert(expected.end(), picture.begin(), picture.end());
    events.insert(events.end(), {"open " + farm(p), "close " + farm(p)});
  }
  const auto partial =
      picture_script(c.failing, c.values ? c.values() : picture_items(c.failing), c.rows);
  expected.insert(expected.end(), partial.begin(), partial.end());
  EXPECT_THAT(world.log.script(), ElementsAreArray(expected));

  // Closed by the ending itself: a close after "Hit any key" would be noted as late.
  events.push_back("open " + farm(c.failing));
  if (c.opened) events.push_back("close " + farm(c.failing));
  EXPECT_EQ(files.events, events);
  EXPECT_EQ(world.files.open_now(), 0);
  EXPECT_FALSE(world.link.is_open());

  const std::string message = c.message;
  const auto shown = row_starting(message + " in ");
  ASSERT_TRUE(shown.has_value());
  // The message is used as part of a regular expression that must match the whole row, so the
  // message of a new case must not contain characters special to it.
  EXPECT_THAT(*shown, MatchesRegex(message + " in module KESTA    at address 0004:[0-9A-F]{4}"));
  EXPECT_TRUE(row_starting("Hit any key to return to system").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    PictureFiles, Lcd4FailureTest,
    testing::Values(
        FailureCase{"Farm3Missing",
                    [](Lcd4Fixture& f) { f.world.files.remove(Lcd4Fixture::farm(3)); }, 3, 0,
                    "File not found", false},
        FailureCase{
            "OpenRefusedWithItsOwnMessage",
            [](Lcd4Fixture& f) { f.files.refuse(Lcd4Fixture::farm(2), "Permission denied"); }, 2, 0,
            "Permission denied", false},
        FailureCase{"NoRegularFileRefusedAtTheOpenSayingWhy",
                    [](Lcd4Fixture& f) {
                      f.files.refuse(Lcd4Fixture::farm(1), "Path/File access error",
                                     "FARM1.PXL is a FIFO, not a file");
                    },
                    1, 0, "Path/File access error", false, nullptr,
                    "FARM1.PXL is a FIFO, not a file"},
        FailureCase{"AnItemPastTheReadersLimitEndsWithLineBufferOverflow",
                    [](Lcd4Fixture& f) {
                      std::vector<std::string> items = picture_items(3);
                      // Index 95 is the sixth value of row 10, so nine rows are complete. An item
                      // of exactly kItemByteLimit characters must already fail.
                      items[95] = std::string(kItemByteLimit, '7');
                      f.world.files.add(Lcd4Fixture::farm(3), layout(items, 10));
                    },
                    3, 9, "Line buffer overflow"},
        FailureCase{"BareLineFeedsGive577Values",
                    [](Lcd4Fixture& f) {
                      // The 577 run-together values fill 57 rows; seven more are read for row 58
                      // before the data ends.
                      f.world.files.add(Lcd4Fixture::farm(1), layout(picture_items(1), 10, "\n"));
                    },
                    1, 57, "Input past end of file", true,
                    [] { return values_run_together(layout(picture_items(1), 10, "\n")); }},
        FailureCase{"OneValueShort",
                    [](Lcd4Fixture& f) {
                      std::vector<std::string> items = picture_items(4);
                      // Leaves 639 values: 63 full rows and nine values of the last one, which is
                      // therefore not sent.
                      items.pop_back();
                      f.world.files.add(Lcd4Fixture::farm(4), layout(items, 10));
                    },
                    4, 63, "Input past end of file"},
        FailureCase{"CtrlZInsideEndsTheFile",
                    [](Lcd4Fixture& f) {
                      std::string file = layout(picture_items(2), 10);
                      // The mark goes in front of row 26, and all the values behind it must be
                      // treated as absent.
                      file.insert(after_lines(file, 25), "\x1a");
                      f.world.files.add(Lcd4Fixture::farm(2), file);
                    },
                    2, 25, "Input past end of file"},
        FailureCase{"ReadErrorMidFile",
                    [](Lcd4Fixture& f) {
                      const std::string file = layout(picture_items(2), 10);
                      f.world.files.add_failing(Lcd4Fixture::farm(2), file,
                                                after_lines(file, 30) + 3, "Disk media error");
                    },
                    2, 30, "Disk media error"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace kesta
