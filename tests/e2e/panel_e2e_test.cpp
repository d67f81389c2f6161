// The simulated display's live panel in real terminals: its LCD colours, NO_COLOR, the
// terminals that cannot draw it, and --panel off.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "sim/render.h"
#include "sim/trace/trace_file.h"
#include "sim/trace/trace_replay.h"
#include "support/pty_session.h"
#include "support/scratch.h"
#include "testing/sim/whole_trace.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

// A terminal with room for the panel beside the screen: it starts at row 1, column 82.
PtySession::Options wide(std::vector<std::string> environment, std::vector<std::string> args = {}) {
  PtySession::Options o;
  o.argv = {KESTA_BINARY, "--simulate"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.rows = 30;
  o.columns = 210;
  o.environment = std::move(environment);
  o.separate_stderr = true;
  return o;
}

// Ctrl+C at the CTS question and the key after it: a run that ends at once.
void break_off(PtySession& kesta) {
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.type("\x03");
  ASSERT_TRUE(kesta.wait_for_text("Hit any key to return to system")) << kesta.screen_text();
  ASSERT_TRUE(answer_hit_any_key(kesta, "x").has_value());
}

// The SGR sequences that set a colour: 30-37, 39, 40-47, 49, 90-97, 100-107, 38;... and 48;...
bool writes_colour(const std::string& output) {
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (std::sregex_iterator it(output.begin(), output.end(), sgr), end; it != end; ++it) {
    std::string params = (*it)[1].str();
    for (std::size_t at = 0; at <= params.size();) {
      const std::size_t next = std::min(params.find(';', at), params.size());
      const int p = next > at ? std::stoi(params.substr(at, next - at)) : 0;
      if ((p >= 30 && p <= 49) || (p >= 90 && p <= 107)) return true;
      at = next + 1;
    }
  }
  return false;
}

TEST(PanelEndToEndTest, TheGlassIsGreenAndTheDotsDarkTheStatusLinePlain) {
  struct Case {
    const char* term;
    int foreground;
    int background;
  };
  for (const Case& c : {Case{"xterm-256color", 235, 150}, Case{"xterm", 0, 2}}) {
    PtySession kesta(wide({std::string("TERM=") + c.term, "LC_ALL=C.UTF-8"}));
    ASSERT_TRUE(kesta.wait_for_text("PL790 (simulated)")) << kesta.screen_text();
    // Inside the frame, on the glass; and the status line under the frame (row 19). The frame's
    // text may reach the screen a refresh before the glass has its colours.
    kesta.wait_until([&] {
      const CellView cell = kesta.cell(5, 100);
      return cell.foreground == c.foreground && cell.background == c.background;
    });
    const CellView glass = kesta.cell(5, 100);
    EXPECT_EQ(glass.foreground, c.foreground) << c.term;
    EXPECT_EQ(glass.background, c.background) << c.term;
    ASSERT_TRUE(kesta.wait_until([&] {
      return kesta.row_text(19).find("received") != std::string::npos;
    })) << kesta.screen_text();
    const CellView status = kesta.cell(19, 84);
    EXPECT_EQ(status.background, -1) << c.term;
    break_off(kesta);
  }
}

TEST(PanelEndToEndTest, TheFrameStaysWholeWhileTheScreenBesideItIsClearedAndScrolled) {
  PtySession kesta(wide({"TERM=xterm-256color", "LC_ALL=C.UTF-8"}));
  ASSERT_TRUE(kesta.wait_for_text_at(5, 15, "Is the PL790 CTS used?")) << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_for_text_at(1, 82, "┌─ PL790 (simulated)")) << kesta.screen_text();
  // The operator screen is cleared, drawn and its prompt rows scrolled on the rows the panel
  // shares; the frame never changes, so what the terminal lost there would stay missing.
  kesta.press_enter();
  // The panel is mended in a write of its own after each refresh: the prompt stands whole
  // and the frame with it, or the frame stays broken until the deadline.
  const auto frame_whole = [&] {
    bool whole =
        kesta.shows_text_at(1, 82, "┌─ PL790 (simulated)") && kesta.cell(18, 82).text == "└";
    for (int row = 2; row <= 17; ++row) whole = whole && kesta.cell(row, 82).text == "│";
    return whole;
  };
  EXPECT_TRUE(kesta.wait_until(
      [&] {
        return kesta.shows_text_at(22, 1, "End of LCD1:") &&
               kesta.shows_text_at(25, 35, "<CR> to continue") && frame_whole();
      },
      60s))
      << kesta.screen_text();
  kesta.type("\x03");
  ASSERT_TRUE(kesta.wait_for_text("Hit any key to return to system")) << kesta.screen_text();
  ASSERT_TRUE(answer_hit_any_key(kesta, "x").has_value());
}

// The display as the trace says the controller shows it once it has taken every byte sent so
// far; empty while the trace cannot be read whole (it is written in pieces).
std::vector<std::string> traced_display(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = pl790::parse_trace(text.str());
  if (!std::holds_alternative<pl790::Trace>(parsed)) return {};
  const pl790::Replayed replayed = pl790::replay_trace(std::get<pl790::Trace>(parsed), true);
  return pl790::braille_rows(replayed.controller.display());
}

// The glass as the terminal shows it: rows 2 to 17, columns 83 to 202.
std::vector<std::string> shown_glass(const PtySession& kesta) {
  std::vector<std::string> rows;
  for (int row = 2; row < 2 + pl790::kBrailleRows; ++row) {
    std::string text;
    for (int column = 83; column < 83 + pl790::kBrailleColumns; ++column) {
      text += kesta.cell(row, column).text;
    }
    rows.push_back(std::move(text));
  }
  return rows;
}

// Where the display moves under the panel (the viewport walk, the scroll test), the panel
// changes row by row and is drawn less often than the display changes: once the display
// stands still the panel must be the display, whatever was left out on the way.
TEST(PanelEndToEndTest, WhenTheMovingDisplayStandsStillThePanelIsTheDisplay) {
  ScratchDirectory scratch;
  const std::filesystem::path trace = scratch.path() / "trace.txt";
  PtySession kesta(wide({"TERM=xterm-256color", "LC_ALL=C.UTF-8"}, {"--trace", trace.string()}));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.type("y");
  kesta.press_enter();
  for (const char* end : {"End of LCD1:", "End of LCD2:", "End of LCD3:", "End of LCD4:",
                          "End of LCD5:"}) {
    ASSERT_TRUE(kesta.wait_for_text_at(22, 1, end, 120s)) << kesta.screen_text();
    kesta.press_enter();
  }
  ASSERT_TRUE(kesta.wait_for_text_at(8, 20, "Start Value", 30s)) << kesta.screen_text();
  kesta.type("0");
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text("End Value")) << kesta.screen_text();
  kesta.type("255");
  kesta.press_enter();
  // A few rows into the walk every pixel row of the picture has moved up the glass.
  ASSERT_TRUE(kesta.wait_for_text_at(15, 20, "V 4", 60s)) << kesta.screen_text();
  kesta.press_f1();
  ASSERT_TRUE(kesta.wait_for_text_at(12, 20, "<CR> to continue", 30s)) << kesta.screen_text();
  std::vector<std::string> expected;
  EXPECT_TRUE(kesta.wait_until(
      [&] {
        expected = traced_display(trace);
        return !expected.empty() && shown_glass(kesta) == expected;
      },
      30s))
      << "paused walk\n" << kesta.screen_text() << testing::PrintToString(expected);

  // Past the walk, a few seconds of text scrolling up the display, and the end.
  kesta.press_enter();
  kesta.press_f2();
  ASSERT_TRUE(kesta.wait_for_text_at(10, 20, "Test PL790 Scroll/Wrap Functions", 30s))
      << kesta.screen_text();
  kesta.wait_until([] { return false; }, 4s);
  kesta.press_f2();
  ASSERT_TRUE(kesta.wait_exit(60s).has_value()) << kesta.screen_text();
  const std::vector<std::string> at_end = traced_display(trace);
  ASSERT_FALSE(at_end.empty());
  EXPECT_EQ(shown_glass(kesta), at_end) << "the end\n" << kesta.screen_text();
}

TEST(PanelEndToEndTest, NoColorMeansNoColourSequenceAtAll) {
  PtySession kesta(wide({"TERM=xterm-256color", "LC_ALL=C.UTF-8", "NO_COLOR=1"}));
  ASSERT_TRUE(kesta.wait_for_text("PL790 (simulated)")) << kesta.screen_text();
  EXPECT_EQ(kesta.cell(5, 100).background, -1);
  break_off(kesta);
  EXPECT_FALSE(writes_colour(kesta.output()));
  // An empty NO_COLOR counts as unset.
  PtySession coloured(wide({"TERM=xterm-256color", "LC_ALL=C.UTF-8", "NO_COLOR="}));
  ASSERT_TRUE(coloured.wait_for_text("PL790 (simulated)")) << coloured.screen_text();
  break_off(coloured);
  EXPECT_TRUE(writes_colour(coloured.output()));
}

TEST(PanelEndToEndTest, WhereBrailleCannotBeDrawnThePanelIsOffAndTheNoteSaysWhy) {
  struct Case {
    std::vector<std::string> environment;
    const char* why;
  };
  for (const Case& c : {Case{{"TERM=linux", "LC_ALL=C.UTF-8"},
                             "braille characters, which the Linux console (TERM=linux) cannot "
                             "show; run with --lcd-png DIR to keep its pictures\n"},
                        Case{{"TERM=xterm", "LC_ALL=C"},
                             "braille characters, which need a UTF-8 locale (LC_ALL=C.UTF-8 "
                             "before the command, or LANG=C.UTF-8 in the shell's profile); run "
                             "with --lcd-png DIR to keep its pictures\n"}}) {
    PtySession kesta(wide(c.environment));
    break_off(kesta);
    EXPECT_EQ(kesta.screen_text().find("PL790 (simulated)"), std::string::npos)
        << kesta.screen_text();
    EXPECT_NE(kesta.stderr_text().find(c.why), std::string::npos) << kesta.stderr_text();
  }
}

TEST(PanelEndToEndTest, PanelOffDrawsNothingAndSaysNothingAboutIt) {
  for (const char* columns : {"210", "80"}) {
    PtySession::Options o = wide({"TERM=xterm", "LC_ALL=C.UTF-8"}, {"--panel=off"});
    o.columns = std::stoi(columns);
    PtySession kesta(o);
    break_off(kesta);
    EXPECT_EQ(kesta.screen_text().find("PL790 (simulated)"), std::string::npos)
        << kesta.screen_text();
    // Only the run's summary: no word of the panel or of what it would need.
    EXPECT_TRUE(kesta.stderr_text().starts_with("kesta: sent ")) << kesta.stderr_text();
    EXPECT_EQ(kesta.stderr_text().find('\n'), kesta.stderr_text().size() - 1)
        << kesta.stderr_text();
  }
}

}  // namespace
}  // namespace kesta
