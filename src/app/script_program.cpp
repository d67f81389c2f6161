#include "app/script_program.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "app/demo_session.h"
#include "app/far_end.h"
#include "app/run_outputs.h"
#include "app/script_prompt.h"
#include "console/console.h"
#include "driver/waits.h"
#include "link/controller_link.h"
#include "outputs/lcd_view.h"
#include "outputs/prompt_panel.h"
#include "platform/posix/plain_terminal.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/terminal_mapping.h"
#include "script/script.h"
#include "script/script_run.h"
#include "sim/render.h"

namespace kesta {

namespace {

// What a script does between the link's open and its close.
using SessionBody = std::function<void(ScriptRunner& runner, Console& console)>;

std::optional<std::string> read_whole(const std::string& name, std::string& text) {
  std::ifstream file;
  if (name != "-") {
    file.open(name, std::ios::binary);
    if (!file) return std::strerror(errno);
  }
  std::istream& in = name == "-" ? std::cin : file;
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return "read error";
  text = all.str();
  return std::nullopt;
}

// The fatal error's or the break's lines, as the screen shows them, for standard error.
void report_ending(const Console& console) {
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string row = console.screen().row_text(r);
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty() && row != kHitAnyKey) std::fprintf(stderr, "kesta: %s\n", row.c_str());
  }
}

void print_reply(const std::string& row) {
  std::printf("%s\n", row.c_str());
  std::fflush(stdout);
}

// The link opened as the demonstration opens it (the CTS answer from --cts, Y without it), the
// body run, the link closed; the trace and the end picture kept.
int run_session(const Options& options, const std::optional<LcdPictureNames>& pictures,
                PanelScreen* panel, const SessionBody& body) {
  auto opened = TraceOutput::open(options);
  if (auto* reason = std::get_if<std::string>(&opened)) {
    std::fprintf(stderr, "kesta: %s\n", reason->c_str());
    return 1;
  }
  const std::unique_ptr<TraceOutput> trace =
      std::move(std::get<std::unique_ptr<TraceOutput>>(opened));
  PosixClock clock;
  PlainTerminal keyboard(stderr);  // Ctrl+C, SIGTERM and SIGHUP; nothing is drawn
  FarEnd far = make_far_end(options, clock);
  Runtime runtime(clock, keyboard);
  Console console(runtime);
  ControllerLink link(console, *far.device);
  Waits waits(console);
  Runtime::Registration trace_serviced, view_serviced;
  if (trace) trace_serviced = trace->attach(link, runtime);
  const std::unique_ptr<LcdView> view = make_view(far, panel, pictures);
  if (view) view_serviced = runtime.add_service(*view);
  ScriptRunner runner(link, waits, print_reply);
  const ProgramEnd end = run_to_end([&] {
    link.open_link(options.cts_answer.value_or(true));
    body(runner, console);
    link.close_link();
  });
  std::fflush(stdout);
  if (end.status != 0) report_ending(console);
  if (!end.note.empty()) std::fprintf(stderr, "kesta: %s\n", end.note.c_str());
  bool lost = false;
  if (view) {
    view_serviced.reset();
    settle_display(far);
    view->snapshot("end", view->display());
    view->report_at_exit(stderr, true);
    lost = view->png_failed();
  }
  trace_serviced.reset();
  if (trace) {
    trace->close(clock.now(), end.status == 0 && lost ? 1 : end.status);
    if (trace->report_lost(stderr)) lost = true;
  }
  return end.status == 0 && lost ? 1 : end.status;
}

}  // namespace

int run_script(const Options& options, const std::optional<LcdPictureNames>& pictures) {
  const bool typed = options.prompt || (*options.script == "-" && isatty(STDIN_FILENO) == 1);
  if (typed) {
    if (isatty(STDIN_FILENO) != 1) {
      std::fprintf(stderr, "kesta: --prompt needs a terminal on standard input\n");
      return 1;
    }
    std::setlocale(LC_ALL, "");
    // The simulated display above the prompt, where the terminal has room for it.
    const auto drawn = pl790::render_braille(pl790::Controller());
    std::unique_ptr<PromptPanel> panel;
    if (options.simulate && options.panel) {
      panel =
          PromptPanel::create(stdout, static_cast<int>(drawn.size()), narrow_width(drawn.front()));
    }
    return run_session(options, pictures, panel.get(),
                       [](ScriptRunner& runner, Console& console) { run_prompt(runner, console); });
  }
  const std::string& name = *options.script;
  const std::string shown = name == "-" ? "standard input" : name;
  std::string text;
  if (const auto error = read_whole(name, text)) {
    std::fprintf(stderr, "kesta: cannot read %s: %s\n", shown.c_str(), error->c_str());
    return 1;
  }
  // Checked whole before the link opens: a script wrong at its end sends nothing.
  auto parsed = parse_script(text);
  if (const auto* error = std::get_if<ScriptError>(&parsed)) {
    std::fprintf(stderr, "kesta: %s:%s\n", shown.c_str(), error_text(*error).c_str());
    return 1;
  }
  const auto& commands = std::get<std::vector<ScriptCommand>>(parsed);
  return run_session(options, pictures, nullptr,
                     [&commands](ScriptRunner& runner, Console&) { runner.run(commands); });
}

}  // namespace kesta
