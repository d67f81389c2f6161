#include "app/options.h"

#include "platform/remote/remote_port.h"

namespace kesta {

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
         "  -h, --help         show this help and exit\n"
         "      --version      show the version and exit\n"
         "\n"
         "The demonstration asks whether the controller's CTS line is used, then runs its\n"
         "sections; Enter continues after each one, F1 pauses the viewport walk or switches\n"
         "the scroll and wrap test, F2 ends. The picture files FARM1.PXL to FARM4.PXL are\n"
         "read from the current directory. Needs a terminal of at least 80 x 25.\n";
}

std::variant<Options, UsageError> parse_options(const std::vector<std::string>& args) {
  Options o;
  bool port_given = false;
  bool options_ended = false;  // after "--", a port may begin with '-'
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
  return o;
}

}  // namespace kesta
