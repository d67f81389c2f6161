#include "app/program.h"

#include <csignal>
#include <cstdio>
#include <optional>

#include "app/demo_program.h"
#include "app/options.h"
#include "app/script_program.h"
#include "generated/version.h"
#include "outputs/lcd_pictures.h"
#include "outputs/output_file.h"
#include "platform/posix/serial_ports.h"

namespace kesta {

int kesta_main(const std::vector<std::string>& args) {
  // A reader that goes away (a trace into a pipe, help into `head`) fails the write, which is
  // reported; it does not end the program with the terminal raw and the link open.
  std::signal(SIGPIPE, SIG_IGN);
  auto parsed = parse_options(args);
  if (auto* error = std::get_if<UsageError>(&parsed)) {
    std::fputs(usage_error_text("kesta", error->message).c_str(), stderr);
    return kExitUsage;
  }
  const Options& options = std::get<Options>(parsed);
  if (options.help || options.version || options.list_ports) {
    if (options.help) {
      std::fputs(usage_text().c_str(), stdout);
    } else if (options.version) {
      std::printf("kesta %s\n", KESTA_VERSION);
    } else {
      std::fputs(format_serial_ports(list_serial_ports()).c_str(), stdout);
    }
    // A full disk or a closed pipe is a failure, not a help shown.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      std::fprintf(stderr, "kesta: cannot write to standard output\n");
      return 1;
    }
    return 0;
  }
  // Refused before anything starts: a demonstration whose pictures could not be kept.
  std::optional<LcdPictureNames> pictures;
  if (options.lcd_png) {
    auto names = LcdPictureNames::from(*options.lcd_png);
    std::optional<std::string> refused;
    if (auto* message = std::get_if<std::string>(&names)) {
      refused = *message;
    } else {
      pictures = std::get<LcdPictureNames>(names);
      // Tried for real; and never the terminal kesta draws on, whatever the names.
      refused = pictures->make_ready();
      if (!refused) refused = output_refused(pictures->first_path(), std::nullopt);
    }
    if (refused) {
      std::fprintf(stderr, "kesta: %s\n", refused->c_str());
      return 1;
    }
  }
  if (options.script || options.prompt) return run_script(options, pictures);
  return DemoProgram(options, pictures).run();
}

}  // namespace kesta
