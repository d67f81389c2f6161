#include "app/script_prompt.h"

#include <histedit.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/prompt_history.h"
#include "script/script.h"

namespace kesta {

namespace {

// Standard input as a descriptor that the one wait watches while a line is typed.
class TypedInput final : public Service {
 public:
  void service(Instant) override {}
  Instant next_deadline() override { return kNever; }
  int wait_fd() const override { return STDIN_FILENO; }
  void wait_fd_ready(bool) override { ready = true; }
  bool ready = false;
};

struct PromptState {
  Console& console;
  TypedInput input;
};

// libedit's way to read a character: from within the one wait, so that the link is serviced
// and a break is seen while the user types.
int read_character(EditLine* editor, wchar_t* out) {
  void* data = nullptr;
  el_get(editor, EL_CLIENTDATA, &data);
  auto& state = *static_cast<PromptState*>(data);
  for (;;) {
    state.console.runtime().wait_until(kNever, [&state] {
      state.console.check_break();
      return state.input.ready;
    });
    state.input.ready = false;
    unsigned char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) {
      *out = static_cast<wchar_t>(c);
      return 1;
    }
    if (n == 0) return 0;
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
}

const char* prompt_text(EditLine*) { return "kesta> "; }

struct EditorDeleter {
  void operator()(EditLine* e) const { el_end(e); }
};
struct HistoryDeleter {
  void operator()(History* h) const { history_end(h); }
};

void run_typed(ScriptRunner& runner, const std::string& typed) {
  std::string line = typed;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  auto parsed = parse_script_line(line, 1);
  if (const auto* error = std::get_if<ScriptError>(&parsed)) {
    // The column under the prompt, then what is wrong there.
    std::printf("%*s^ %s\n", static_cast<int>(sizeof "kesta> ") - 2 + error->column, "",
                error->message.c_str());
    return;
  }
  const auto& command = std::get<std::optional<ScriptCommand>>(parsed);
  if (!command) return;
  // A read that failed is told, and the prompt stays for the next try.
  if (const auto failed = runner.run(*command)) {
    std::printf("%s%s\n", failed_read_text(*failed).c_str(),
                failed->late ? " (text mode takes it as text: send ETX first)" : "");
  }
}

// The line added to the history file at once, so that a session ended by a signal keeps it too.
void keep_entered(std::optional<PromptHistory>& kept, std::vector<std::string>& entered,
                  std::string line) {
  if (!kept) return;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // As the editor keeps it: the same line twice in a row once.
  if (!entered.empty() && entered.back() == line) return;
  entered.push_back(std::move(line));
  if (entered.size() > 2 * kHistoryEntries) {
    entered.erase(entered.begin(), entered.end() - static_cast<long>(kHistoryEntries));
  }
  if (const auto failed = kept->save(entered)) {
    std::fprintf(stderr, "kesta: %s; no more history is kept\n", failed->c_str());
    kept.reset();
  }
}

}  // namespace

void run_prompt(ScriptRunner& runner, Console& console) {
  PromptState state{console, {}};
  Runtime::Registration watched = console.runtime().add_service(state.input);
  std::unique_ptr<History, HistoryDeleter> history(history_init());
  HistEvent event;
  ::history(history.get(), &event, H_SETSIZE, 1000);
  ::history(history.get(), &event, H_SETUNIQUE, 1);
  // The commands of the sessions before, and this one's added as they are entered.
  std::optional<PromptHistory> kept;
  std::vector<std::string> entered;
  if (const auto state_home = state_directory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))) {
    auto opened = PromptHistory::open(*state_home);
    if (auto* refused = std::get_if<std::string>(&opened)) {
      std::fprintf(stderr, "kesta: no history is kept: %s\n", refused->c_str());
    } else {
      kept.emplace(std::move(std::get<PromptHistory>(opened)));
      entered = kept->load();
      for (const std::string& line : entered)
        ::history(history.get(), &event, H_ENTER, line.c_str());
    }
  }
  std::unique_ptr<EditLine, EditorDeleter> editor(el_init("kesta", stdin, stdout, stderr));
  el_set(editor.get(), EL_EDITOR, "emacs");
  el_set(editor.get(), EL_PROMPT, prompt_text);
  el_set(editor.get(), EL_HIST, ::history, history.get());
  el_set(editor.get(), EL_CLIENTDATA, &state);
  el_set(editor.get(), EL_GETCFN, read_character);
  std::printf(
      "Commands: line TEXT, text TEXT, ETX, EOT, SO, SI, wait N, read N [expect TEXT] [within "
      "S]; Ctrl+D ends.\n");
  for (;;) {
    int count = 0;
    const char* typed = el_gets(editor.get(), &count);
    // The terminal back in the editor's mode while the command runs, so that what is typed
    // meanwhile waits for the next line as typed: a cooked Ctrl+D would be lost in the switch.
    el_set(editor.get(), EL_PREP_TERM, 1);
    if (typed == nullptr || count <= 0) break;
    if (std::string(typed).find_first_not_of(" \t\n") != std::string::npos) {
      ::history(history.get(), &event, H_ENTER, typed);
      keep_entered(kept, entered, typed);
    }
    run_typed(runner, typed);
    std::fflush(stdout);
  }
  el_set(editor.get(), EL_PREP_TERM, 0);
  std::printf("\n");
}

}  // namespace kesta
