// The real kesta binary in a real terminal: a pty read through libvterm.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "sim/trace/trace_file.h"
#include "support/gif_reader.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch.h"
#include "testing/whole_demo.h"

namespace kesta {
namespace {

using namespace std::chrono_literals;

// Just the byte columns of the trace's TX lines, in order.
std::vector<std::string> sent_lines(const std::string& trace) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  for (std::string line; std::getline(in, line);) {
    const auto tx = line.find(" TX ");
    if (tx != std::string::npos) out.push_back(line.substr(tx + 4));
  }
  return out;
}

// The last line of `text`, without its line end.
std::string last_line(const std::string& text) {
  const std::string body = text.ends_with('\n') ? text.substr(0, text.size() - 1) : text;
  return body.substr(body.rfind('\n') + 1);
}

// The picture that `pl790-sim replay` makes of `trace` at its end; empty when it fails.
std::string replayed_picture(const std::string& trace, const std::filesystem::path& dir) {
  const std::string png = (dir / "replayed.png").string();
  const std::string command =
      std::string(PL790_SIM_BINARY) + " replay --png '" + png + "' '" + trace + "' >/dev/null";
  if (shell_status(command) != 0) return {};
  return read_file_bytes(png);
}

class KestaEndToEndTest : public testing::Test {
 protected:
  PtySession::Options options(std::vector<std::string> args) {
    PtySession::Options o;
    o.argv = {KESTA_BINARY};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.working_directory = std::string(KESTA_SOURCE_DIR) + "/data";
    o.separate_stderr = true;
    return o;
  }
  const ScratchDirectory scratch_{"kesta_e2e"};
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(KestaEndToEndTest, Lcd1ThenF2AtItsPromptEndsTheDemoWithStatusZero) {
  const std::string trace = (dir_ / "trace.txt").string();
  const std::string png = (dir_ / "lcd1.png").string();
  const std::string film = (dir_ / "film.gif").string();
  PtySession kesta(
      options({"--simulate", "--trace", trace, "--lcd-png", dir_.string(), "--lcd-gif", film}));
  // The cursor is shown in a write of its own, after the question.
  ASSERT_TRUE(kesta.wait_until([&] {
    return kesta.shows_text_at(5, 15, "Is the PL790 CTS used?       [Y]") && kesta.cursor_visible();
  })) << kesta.screen_text()
      << "cursor visible: " << kesta.cursor_visible();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text_at(10, 30, "PL790 Demo on LCD")) << kesta.screen_text();
  // The two prompt rows have scrolled the area twice while the line is read.
  ASSERT_TRUE(kesta.wait_until(
      [&] {
        return kesta.shows_text_at(22, 1, "End of LCD1: Box,Text,Bargraph.   <F2> to quit") &&
               kesta.shows_text_at(25, 35, "<CR> to continue") &&
               kesta.shows_text_at(8, 30, "PL790 Demo on LCD") && kesta.cursor_row() == 24;
      },
      60s))
      << kesta.screen_text() << "cursor in row " << kesta.cursor_row();
  // The picture kept at the prompt shows the whole section, bar graph and months included,
  // once the display has taken the bytes still on their way: the README's picture of LCD1.
  const std::string lcd1 =
      read_file_bytes(std::filesystem::path(KESTA_SOURCE_DIR) / "docs" / "lcd" / "lcd1.png");
  EXPECT_TRUE(kesta.wait_until([&] { return read_file_bytes(png) == lcd1; }, 30s));
  // Too small for the display at the start; grown now, the terminal shows it as it stands.
  kesta.resize(50, 210);
  EXPECT_TRUE(kesta.wait_until([&] {
    return kesta.shows_text("PL790 (simulated)") &&
           kesta.shows_text("| received 306 | lost 0 | malformed 0 |");
  })) << kesta.screen_text();
  const auto status = end_at_the_prompt(kesta);
  ASSERT_TRUE(status.has_value()) << kesta.screen_text();
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code, 0);
  // The last screen stays in the terminal after the program has gone.
  EXPECT_FALSE(kesta.on_alternate_screen());
  EXPECT_NE(kesta.screen_text().find(" END OF LCD DEMO "), std::string::npos)
      << kesta.screen_text();
  // One picture per section that ran, and the end; the scroll and wrap test never ran.
  EXPECT_EQ(read_file_bytes(png), lcd1);
  EXPECT_EQ(read_file_bytes(dir_ / "end.png").substr(1, 3), "PNG");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "lcd2.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "scroll.png"));

  const std::vector<std::string> sent = sent_lines(read_file_bytes(trace));
  const std::vector<std::string> lcd1_start = {"\\[030d]", "I 0\\x0d", "\\[030d]",
                                               "I 3\\x0d", "\\[030d]", "/W 3,6,37,6\\x0d"};
  ASSERT_EQ(sent.size(), 21u + 11u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 6), lcd1_start);
  EXPECT_EQ(sent[20], "  J  F  M  A  M  J  J  A  S  O net\\x0d");
  const std::vector<std::string> ending = {"\\x03",          "V 0\\x0d", "/I 2\\x0d", "I 1\\x0d",
                                           "V 97h\\x0d",     "\\x03",    "I 2\\x0d",  "\\[040d]",
                                           "  THE END\\x0d", "\\x03",    "C 1,1\\x0d"};
  EXPECT_EQ(std::vector<std::string>(sent.end() - 11, sent.end()), ending);
  // Its last line says the program ended, and with which status.
  EXPECT_TRUE(last_line(read_file_bytes(trace)).ends_with(" END 0")) << read_file_bytes(trace);
  // The trace, replayed, draws the picture kept at the end.
  EXPECT_TRUE(read_file_bytes(trace).starts_with("# kesta "));
  EXPECT_NE(read_file_bytes(trace).find(" 9600 8N1 cts=yes "), std::string::npos);
  const std::string replayed = replayed_picture(trace, dir_);
  EXPECT_FALSE(replayed.empty());
  EXPECT_TRUE(replayed == read_file_bytes(dir_ / "end.png"));
  // The film of the run ends at the end picture, and shows its steps: LCD1's waits in
  // frames of their own, none longer than the longest still.
  const Film filmed = read_film(film, dir_ / "end.png");
  EXPECT_EQ(filmed.last, "same");
  EXPECT_GT(filmed.frames, 10);
  for (int d : filmed.durations) EXPECT_LE(d, 3000);
}

// The whole demonstration in real time against the simulator, with CTS not used: about a
// minute and a half of waits, wire time and picture lines. Started in a directory without the
// pictures, the program in its build tree reads the source tree's.
TEST_F(KestaEndToEndTest, FullRunWithAShortViewportRangeEndsWithF2InTheScrollTest) {
  const std::string trace = (dir_ / "trace.txt").string();
  const std::filesystem::path pictures = dir_ / "pictures";
  std::filesystem::create_directory(pictures);
  PtySession::Options o =
      options({"--simulate", "--trace", trace, "--lcd-png", (pictures / "lcd-%s.png").string()});
  o.working_directory = dir_.string();
  PtySession kesta(o);
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.type("n");
  kesta.press_enter();
  for (const char* end_text :
       {"End of LCD1: Box,Text,Bargraph.", "End of LCD2: Large Fonts.",
        "End of LCD3: Using Registers.", "End of LCD4: Graphics.", "End of LCD5: Special Fonts."}) {
    ASSERT_TRUE(kesta.wait_for_text_at(22, 1, end_text, 120s)) << kesta.screen_text();
    kesta.press_enter();
  }
  ASSERT_TRUE(kesta.wait_for_text_at(8, 20, "Start Value [  0]")) << kesta.screen_text();
  kesta.type("250");
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text_at(9, 20, "End Value   [255]")) << kesta.screen_text();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text_at(14, 20, "Viewport  Hex  Dec  Class"));
  ASSERT_TRUE(kesta.wait_for_text_at(15, 20, "V 255     FFh  255     3", 60s))
      << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_for_text_at(22, 1, "End of LCD6: Viewports.", 60s)) << kesta.screen_text();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text_at(10, 20, "Test PL790 Scroll/Wrap Functions"));
  ASSERT_TRUE(kesta.wait_for_text_at(12, 20, "    Now SCROLLING characters    "));
  // The first automatic switch comes after five passes.
  ASSERT_TRUE(kesta.wait_until(
      [&] {
        return kesta.shows_text_at(12, 20, "    Now WRAPPING  characters    ") &&
               kesta.shows_text_at(14, 20, "          <F2> to End          ");
      },
      60s))
      << kesta.screen_text();
  kesta.press_f2();
  ASSERT_TRUE(kesta.wait_for_text_at(12, 30, " END OF LCD DEMO ", 60s)) << kesta.screen_text();
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);

  const std::vector<std::string> sent = sent_lines(read_file_bytes(trace));
  std::size_t viewports = 0;
  for (const std::string& s : sent) viewports += s.rfind("/V ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(viewports, 6u);
  EXPECT_EQ(sent.back(), "C 1,1\\x0d");
  // One picture per section, each whole under its own name, and nothing else left there.
  std::set<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(pictures)) {
    kept.insert(entry.path().filename().string());
    EXPECT_EQ(read_file_bytes(entry.path()).substr(1, 3), "PNG") << entry.path();
  }
  EXPECT_EQ(kept, (std::set<std::string>{"lcd-lcd1.png", "lcd-lcd2.png", "lcd-lcd3.png",
                                         "lcd-lcd4.png", "lcd-lcd5.png", "lcd-lcd6.png",
                                         "lcd-scroll.png", "lcd-end.png"}));
  // The streamed characters, then the display the ending left.
  EXPECT_NE(read_file_bytes(pictures / "lcd-scroll.png"),
            read_file_bytes(pictures / "lcd-end.png"));
  // Replayed without CTS, as the trace's header says, the trace draws the picture kept at the
  // end.
  EXPECT_NE(read_file_bytes(trace).find(" cts=no "), std::string::npos);
  const std::string replayed = replayed_picture(trace, dir_);
  EXPECT_FALSE(replayed.empty());
  EXPECT_TRUE(replayed == read_file_bytes(pictures / "lcd-end.png"));
}

TEST_F(KestaEndToEndTest, CtrlCAtTheQuestionBreaksOffAfterAKeyWithStatus130) {
  PtySession kesta(options({"--simulate"}));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.type("\x03");
  ASSERT_TRUE(kesta.wait_for_text("*Break*")) << kesta.screen_text();
  ASSERT_TRUE(kesta.wait_for_text("Hit any key to return to system"));
  const auto status = answer_hit_any_key(kesta, "x");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 130);
  EXPECT_TRUE(kesta.terminal_modes().c_lflag & ICANON);
}

// With no room for the display, the note at exit says so; it suggests keeping the pictures
// only to a run that was not keeping them.
TEST_F(KestaEndToEndTest, TheExitNoteSuggestsLcdPngOnlyWhenItWasNotGiven) {
  for (const bool kept : {false, true}) {
    std::vector<std::string> args = {"--simulate"};
    if (kept) args.insert(args.end(), {"--lcd-png", dir_.string()});
    PtySession kesta(options(args));
    ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
    kesta.type("\x03");
    ASSERT_TRUE(kesta.wait_for_text("Hit any key to return to system")) << kesta.screen_text();
    ASSERT_TRUE(answer_hit_any_key(kesta, "x").has_value());
    const std::string err = kesta.stderr_text();
    EXPECT_NE(err.find("the terminal had no room to draw the simulated PL790"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("--lcd-png") == std::string::npos, kept) << err;
  }
}

// A place where the pictures cannot be kept is refused before the terminal is taken: nothing
// is sent, no trace is begun.
TEST_F(KestaEndToEndTest, PicturesThatCannotBeWrittenAreRefusedBeforeTheStart) {
  const std::filesystem::path trace = dir_ / "trace.txt";
  struct Case {
    std::string value;
    std::string message;
  };
  const std::string file = (dir_ / "a-file").string();
  std::ofstream(file) << "x";
  for (const Case& c : std::vector<Case>{
           // A directory that is missing is made; one that cannot be is refused.
           {file + "/sub/%s.png", "cannot make the directory " + file +
                                      "/sub for the display's pictures: Not a directory"},
           {file + "/%s.png",
            "cannot make the directory " + file + " for the display's pictures: Not a directory"},
           {file,
            "--lcd-png takes a directory, a name with %s (such as lcd-%s.png) for one picture "
            "per section (lcd1 ... lcd6, scroll, end), or a name ending in .png for the end "
            "picture alone; " +
                file + " is none of these"},
       }) {
    const ProgramRun run =
        run_program({KESTA_BINARY, "--simulate", "--trace", trace.string(), "--lcd-png", c.value});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "kesta: " + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(trace));
  }
}

TEST_F(KestaEndToEndTest, SigtermDuringLcd1ClosesAndRestoresTheTerminal) {
  const std::string trace = (dir_ / "trace.txt").string();
  PtySession kesta(options({"--simulate", "--trace", trace}));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text_at(10, 30, "PL790 Demo on LCD")) << kesta.screen_text();
  // LCD1 writes nothing on the screen: the trace shows it has begun.
  DirectoryWatch traced(dir_);
  const int wake[] = {traced.fd()};
  ASSERT_TRUE(kesta.wait_until(
      [&] {
        traced.changes();
        return read_file_bytes(trace).find("I 3") != std::string::npos;
      },
      wake))
      << read_file_bytes(trace);
  kesta.send_signal(SIGTERM);
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited());
  EXPECT_EQ(status->code, 128 + SIGTERM);
  EXPECT_TRUE(kesta.terminal_modes().c_lflag & ICANON);
  EXPECT_TRUE(kesta.terminal_modes().c_lflag & ECHO);
  // The program ended where it stood: nothing of LCD1 came after the signal's wait.
  EXPECT_EQ(read_file_bytes(trace).find("B 10,60,230,5"), std::string::npos);
  EXPECT_TRUE(last_line(read_file_bytes(trace)).ends_with(" END 143")) << read_file_bytes(trace);
}

// The records of a trace file as every reader reads it (plain or compressed), and the reader's
// complaint, if any, after them.
std::string trace_records(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  pl790::TraceReader reader(in);
  std::string listed;
  while (const auto r = reader.next()) {
    listed += r->direction == pl790::TraceRecord::Direction::kEnd
                  ? "END " + std::to_string(r->status) + "\n"
                  : pl790::trace_text(r->bytes) + "\n";
  }
  if (reader.error()) listed += "error: " + reader.error()->message + "\n";
  return listed;
}

// A soak's trace, compressed: followed while kesta writes it, and whole when a signal ends it.
TEST_F(KestaEndToEndTest, ACompressedTraceIsReadWhileItIsWrittenAndEndsWholeAtASignal) {
  const std::string trace = (dir_ / "trace.txt.gz").string();
  PtySession kesta(options({"--simulate", "--cts", "yes", "--trace", trace}));
  DirectoryWatch traced(dir_);
  const int wake[] = {traced.fd()};
  ASSERT_TRUE(kesta.wait_until(
      [&] {
        traced.changes();
        return trace_records(trace).find("I 3\\x0d\n") != std::string::npos;
      },
      wake))
      << trace_records(trace);
  kesta.send_signal(SIGTERM);
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 128 + SIGTERM);
  const std::string records = trace_records(trace);
  EXPECT_EQ(records.find("error"), std::string::npos) << records;
  EXPECT_TRUE(records.ends_with("END 143\n")) << records;
  EXPECT_EQ(shell_status("gzip -t '" + trace + "'"), 0);
}

TEST_F(KestaEndToEndTest, UsageErrorExitsTwoWithAMessage) {
  PtySession kesta(options({"--no-such-option"}));
  const auto status = kesta.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 2);
  EXPECT_NE(kesta.stderr_text().find("unknown option '--no-such-option'"), std::string::npos);
}

TEST_F(KestaEndToEndTest, MissingPortEndsWithDeviceUnavailableAndSaysWhy) {
  PtySession kesta(options({(dir_ / "ttyNOPE").string()}));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.type("n");
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_until([&] {
    return kesta.shows_text("Hit any key to return to system") &&
           kesta.shows_text("Device unavailable in module KESTA    at address ");
  })) << kesta.screen_text();
  // Any key ends the program, not only a character: here Escape.
  const auto status = answer_hit_any_key(kesta, "\x1b");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(status->code, 0);
  EXPECT_NE(kesta.stderr_text().find("ttyNOPE"), std::string::npos) << kesta.stderr_text();
  EXPECT_NE(kesta.screen_text().find("Device unavailable"), std::string::npos);
}

TEST(KestaCommandLineTest, HelpAndVersionSucceedOnlyWhenTheyCouldBeWritten) {
  const auto status_of = [](const std::string& arguments) {
    return shell_status(std::string(KESTA_BINARY) + " " + arguments);
  };
  EXPECT_EQ(status_of("--help > /dev/null"), 0);
  EXPECT_EQ(status_of("--version > /dev/null"), 0);
  // A device that is always full; some containers lack it.
  if (std::filesystem::is_character_file("/dev/full")) {
    EXPECT_EQ(status_of("--help > /dev/full 2> /dev/null"), 1);
  }
  EXPECT_EQ(status_of("--bogus 2> /dev/null"), 2);
}

TEST_F(KestaEndToEndTest, ATraceThatCannotBeWrittenIsReportedAtExit) {
  if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  PtySession kesta(options({"--simulate", "--trace", "/dev/full"}));
  ASSERT_TRUE(kesta.wait_for_text("Is the PL790 CTS used?")) << kesta.screen_text();
  kesta.press_enter();
  ASSERT_TRUE(kesta.wait_for_text_at(10, 30, "PL790 Demo on LCD")) << kesta.screen_text();
  kesta.type("\x03");
  ASSERT_TRUE(kesta.wait_for_text("Hit any key to return to system")) << kesta.screen_text();
  const auto status = answer_hit_any_key(kesta, "x");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 130);  // the break's own status stands
  EXPECT_NE(kesta.stderr_text().find(
                "kesta: could not write the trace file /dev/full: No space left on device\n"),
            std::string::npos)
      << kesta.stderr_text();
}

TEST_F(KestaEndToEndTest, ARefusedStartLeavesAnEarlierTraceAlone) {
  const std::filesystem::path trace = dir_ / "trace.txt";
  std::FILE* f = std::fopen(trace.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("an earlier run\n", f);
  std::fclose(f);
  PtySession::Options o = options({"--simulate", "--trace", trace.string()});
  o.columns = 79;  // one column short of the screen
  PtySession kesta(o);
  const auto status = kesta.wait_exit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  EXPECT_EQ(read_file_bytes(trace), "an earlier run\n");
}

}  // namespace
}  // namespace kesta
