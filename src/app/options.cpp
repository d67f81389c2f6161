#include "app/options.h"

#include <array>

#include "platform/remote/remote_port.h"

namespace kesta {

namespace {

constexpr std::chrono::milliseconds kDefaultAutoDelay{3000};

// The options of unattended runs that take a value, as "--NAME VALUE" or "--NAME=VALUE".
constexpr std::array<std::string_view, 5> kUnattendedOptions = {
    "--cts", "--range", "--scroll-seconds", "--switch-seconds", "--repeat"};

// The option of unattended runs that `arg` names, with or without "=VALUE".
std::optional<std::string_view> unattended_option(std::string_view arg) {
  for (std::string_view name : kUnattendedOptions) {
    if (arg == name ||
        (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=')) {
      return name;
    }
  }
  return std::nullopt;
}

template <typename T>
bool assign(std::optional<T>& to, std::optional<T> value) {
  if (value) to = std::move(value);
  return value.has_value();
}

// Sets the option `name` from its value; false when the value is not one it takes.
bool set_unattended_option(std::string_view name, const std::string& value, Options& o) {
  if (name == "--cts") return assign(o.cts_answer, parse_cts_answer(value));
  if (name == "--range") return assign(o.range, parse_range(value));
  if (name == "--switch-seconds") {
    const auto every = parse_seconds(value);
    // A switch every 0 s would never let the stream move on.
    return every && every->count() > 0 && assign(o.switch_every, every);
  }
  if (name == "--scroll-seconds") {
    const auto time = parse_seconds(value);
    if (time) o.scroll_time = *time;
    return time.has_value();
  }
  const auto count = parse_count(value);
  if (count) o.repeat = *count;
  return count.has_value();
}

}  // namespace

std::string usage_text() {
  return "Usage: kesta [OPTION]... [PORT]\n"
         "Runs the PL790 LCD demonstration on the controller at the serial port PORT\n"
         "(default /dev/ttyS0, the PC's COM1) at 9600 bit/s, 8N1. PORT is a device path,\n"
         "rfc2217://HOST:PORT (a serial device server such as ser2net, which sets the line\n"
         "and reports CTS) or tcp://HOST:PORT (raw bytes, no modem lines); HOST is a name,\n"
         "an IPv4 address or an IPv6 address in brackets ([::1]).\n"
         "\n"
         "  -p, --port PORT    the serial port that stands for COM1\n"
         "  -s, --simulate     drive the software PL790 instead of a serial device\n"
         "      --lcd-png FILE with --simulate: write the simulated display to FILE at every\n"
         "                     end-of-section prompt and at the end\n"
         "  -t, --trace FILE   write every byte sent and received to FILE, with times\n"
         "      --cts yes|no   answer the CTS question, typed in as the operator would\n"
         "      --auto[=SECONDS]\n"
         "                     run unattended: Enter at each end-of-section prompt after\n"
         "                     SECONDS (default 3). Without a terminal the screen is written\n"
         "                     as text to standard output at each prompt and at the end\n"
         "      --range START,END\n"
         "                     the viewport range typed in for LCD6 (default 0,255)\n"
         "      --scroll-seconds N\n"
         "                     with --auto: F2 after N seconds of the scroll and wrap test\n"
         "                     (default 30)\n"
         "      --switch-seconds M\n"
         "                     with --auto: F1 every M seconds of that test when CTS is used\n"
         "      --repeat N     with --auto: the whole demonstration N times, the same answers\n"
         "  -h, --help         show this help and exit\n"
         "      --version      show the version and exit\n"
         "\n"
         "The demonstration asks whether the controller's CTS line is used, then runs its\n"
         "sections; Enter continues after each one, F1 pauses the viewport walk or switches\n"
         "the scroll and wrap test, F2 ends. The picture files FARM1.PXL to FARM4.PXL are\n"
         "read from the current directory. Needs a terminal of at least 80 x 25, unless run\n"
         "with --auto.\n";
}

std::variant<Options, UsageError> parse_options(const std::vector<std::string>& args) {
  Options o;
  bool port_given = false;
  std::optional<std::string_view> needs_auto;  // the first option given that only --auto uses
  bool options_ended = false;                  // after "--", a port may begin with '-'
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!options_ended && a == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended) {
      if (port_given) return UsageError{"more than one port given"};
      o.port = a;
      port_given = true;
      continue;
    }
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-s" || a == "--simulate") {
      o.simulate = true;
    } else if (a == "-t" || a == "--trace" || a == "--lcd-png" || a == "-p" || a == "--port") {
      auto v = value();
      if (!v) return UsageError{"option '" + a + "' needs a value"};
      if (a == "-t" || a == "--trace") {
        o.trace_file = *v;
      } else if (a == "--lcd-png") {
        o.lcd_png = *v;
      } else {
        if (port_given) return UsageError{"more than one port given"};
        o.port = *v;
        port_given = true;
      }
    } else if (a == "--auto" || a.rfind("--auto=", 0) == 0) {
      o.auto_delay = a == "--auto" ? std::optional(kDefaultAutoDelay) : parse_seconds(a.substr(7));
      if (!o.auto_delay) return UsageError{"invalid value '" + a.substr(7) + "' for --auto"};
    } else if (const auto name = unattended_option(a)) {
      const auto v = a.size() > name->size() ? std::optional(a.substr(name->size() + 1)) : value();
      if (!v) return UsageError{"option '" + a + "' needs a value"};
      if (!set_unattended_option(*name, *v, o)) {
        return UsageError{"invalid value '" + *v + "' for " + std::string(*name)};
      }
      if (*name != "--cts" && *name != "--range" && !needs_auto) needs_auto = *name;
    } else if (a.rfind("--trace=", 0) == 0) {
      o.trace_file = a.substr(8);
    } else if (a.rfind("--lcd-png=", 0) == 0) {
      o.lcd_png = a.substr(10);
    } else if (a.rfind("--port=", 0) == 0) {
      if (port_given) return UsageError{"more than one port given"};
      o.port = a.substr(7);
      port_given = true;
    } else if (!a.empty() && a[0] == '-') {
      return UsageError{"unknown option '" + a + "'"};
    } else {
      if (port_given) return UsageError{"more than one port given"};
      o.port = a;
      port_given = true;
    }
  }
  if (o.simulate && port_given) return UsageError{"--simulate takes no port"};
  if (const auto remote = parse_remote_port(o.port)) {
    if (const auto* error = std::get_if<RemotePortError>(&*remote)) {
      return UsageError{error->message};
    }
  }
  if (o.lcd_png && !o.simulate) return UsageError{"--lcd-png needs --simulate"};
  if (needs_auto && !o.auto_delay) return UsageError{std::string(*needs_auto) + " needs --auto"};
  return o;
}

}  // namespace kesta
