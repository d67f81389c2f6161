#include "app/options.h"

#include <array>

#include "platform/remote/remote_port.h"
#include "sim/same_file.h"

namespace kesta {

namespace {

// The options as they are being read.
struct Reading {
  Options options;
  // Options::port has a default, so its value alone cannot tell whether the user named a port. The
  // check for a second port and the --simulate rule both need to know.
  bool port_given = false;
  std::optional<std::string> needs_auto;  // the first option given that only --auto uses
};

// Records a port, from --port or as the operand.
std::optional<std::string> set_port(Reading& r, const std::string& port) {
  // "--port a b" and "a b" both end here at b, since option and operand share the flag.
  if (r.port_given) return "more than one port given";
  r.options.port = port;
  r.port_given = true;
  return std::nullopt;
}

std::optional<std::string> set_panel(Reading& r, const std::string& when) {
  if (when != "auto" && when != "off") return "--panel takes auto or off, not '" + when + "'";
  r.options.panel = when == "auto";
  return std::nullopt;
}

std::optional<std::string> set_cts(Reading& r, const std::string& value) {
  r.options.cts_answer = parse_cts_answer(value);
  if (!r.options.cts_answer) return "invalid value '" + value + "' for --cts";
  return std::nullopt;
}

// A bare --auto arrives here with the "3" of its table row and becomes 3000 ms; "--auto=" arrives
// empty and is refused.
std::optional<std::string> set_auto(Reading& r, const std::string& value) {
  r.options.auto_delay = parse_seconds(value);
  if (!r.options.auto_delay) return "invalid value '" + value + "' for --auto";
  return std::nullopt;
}

std::optional<std::string> set_range(Reading& r, const std::string& value) {
  r.options.range = parse_range(value);
  if (!r.options.range) return "invalid value '" + value + "' for --range";
  return std::nullopt;
}

// Options that only an unattended run uses.
void only_with_auto(Reading& r, const char* name) {
  // The first name stays: "--switch-seconds 5 --repeat=3" without --auto complains of
  // --switch-seconds.
  if (!r.needs_auto) r.needs_auto = name;
}

std::optional<std::string> set_scroll_seconds(Reading& r, const std::string& value) {
  // Whether --auto is there cannot be judged yet, as it may still come later on the line.
  // parse_options looks at this note once all options are read.
  only_with_auto(r, "--scroll-seconds");
  const auto time = parse_seconds(value);
  if (!time) return "invalid value '" + value + "' for --scroll-seconds";
  r.options.scroll_time = *time;
  return std::nullopt;
}

std::optional<std::string> set_switch_seconds(Reading& r, const std::string& value) {
  only_with_auto(r, "--switch-seconds");
  const auto every = parse_seconds(value);
  // A switch every 0 s would never let the stream move on.
  if (!every || every->count() <= 0) return "invalid value '" + value + "' for --switch-seconds";
  r.options.switch_every = every;
  return std::nullopt;
}

std::optional<std::string> set_repeat(Reading& r, const std::string& value) {
  only_with_auto(r, "--repeat");
  const auto count = parse_count(value);
  if (!count) return "invalid value '" + value + "' for --repeat";
  r.options.repeat = *count;
  return std::nullopt;
}

std::optional<std::string> set_keep_going(Reading& r, const std::string&) {
  only_with_auto(r, "--keep-going");
  r.options.keep_going = true;
  return std::nullopt;
}

std::optional<std::string> add_fault(Reading& r, const std::string& given) {
  auto parsed = pl790::parse_fault(given);
  if (auto* problem = std::get_if<std::string>(&parsed)) return *problem;
  if (r.options.faults.size() == pl790::kMaxFaults) {
    return "more than " + std::to_string(pl790::kMaxFaults) + " --fault options";
  }
  r.options.faults.push_back(std::get<pl790::Fault>(std::move(parsed)));
  return std::nullopt;
}

// Each field named as the template argument yields a function of its own with the signature that
// apply expects, so a table row can hold a plain function pointer. The value is ignored, as a flag
// takes none.
template <bool Options::*flag>
std::optional<std::string> set_flag(Reading& r, const std::string&) {
  r.options.*flag = true;
  return std::nullopt;
}

// The same for options whose text is stored as it stands; whether the file or directory exists is
// not looked at here.
template <std::optional<std::string> Options::*field>
std::optional<std::string> set_text(Reading& r, const std::string& value) {
  r.options.*field = value;
  return std::nullopt;
}

// One row per option: how it is spelled and shown in the help, and what it sets. `apply`
// returns a message when the value cannot be taken.
struct KestaOption {
  OptionEntry entry;
  std::optional<std::string> (*apply)(Reading&, const std::string& value);
};

const std::array kOptions{
    KestaOption{{"port", 'p', "PORT", "the serial port that stands for COM1"}, set_port},
    KestaOption{{"simulate", 's', nullptr, "drive the software PL790 instead of a serial device"},
                set_flag<&Options::simulate>},
    KestaOption{{"lcd-png", 0, "DIR",
                 "with --simulate: keep a picture of the simulated display for each\n"
                 "section in DIR, made if need be (lcd1.png ... lcd6.png, scroll.png,\n"
                 "end.png), or under a name with %s for the section (lcd-%s.png);\n"
                 "NAME.png keeps the end picture alone"},
                set_text<&Options::lcd_png>},
    KestaOption{{"lcd-gif", 0, "FILE",
                 "with --simulate: film the simulated display as an animated GIF in\n"
                 "FILE, a frame whenever it changed, still stretches cut to 3 s"},
                set_text<&Options::lcd_gif>},
    KestaOption{{"panel", 0, "auto|off",
                 "with --simulate: draw the display live beside the screen where it\n"
                 "fits (auto, the default) or never (off)"},
                set_panel},
    KestaOption{{"fault", 0, "FAULT",
                 "with --simulate: the software PL790 misbehaves as FAULT says (drop@N,\n"
                 "flip@N, cts-low@T[+D], hangup@T, mute, late=D, reply=R:TEXT, slow=F;\n"
                 "see FAULTS in kesta(1)); may be given more than once"},
                add_fault},
    KestaOption{{"pictures", 0, "DIR", "read the pictures FARM1.PXL to FARM4.PXL from DIR"},
                set_text<&Options::pictures>},
    KestaOption{{"trace", 't', "FILE", "write every byte sent and received to FILE, with times"},
                set_text<&Options::trace_file>},
    KestaOption{{"cts", 0, "yes|no", "answer the CTS question, typed in as the operator would"},
                set_cts},
    KestaOption{{"auto", 0, "SECONDS",
                 "run unattended: Enter at each end-of-section prompt after SECONDS\n"
                 "(default 3). Without a terminal the screen is written as text to\n"
                 "standard output at each prompt and at the end",
                 "3"},
                set_auto},
    KestaOption{{"range", 0, "START,END", "the viewport range typed in for LCD6 (default 0,255)"},
                set_range},
    KestaOption{{"scroll-seconds", 0, "N",
                 "with --auto: F2 after N seconds of the scroll and wrap test\n(default 30)"},
                set_scroll_seconds},
    KestaOption{
        {"switch-seconds", 0, "M", "with --auto: F1 every M seconds of that test when CTS is used"},
        set_switch_seconds},
    KestaOption{
        {"repeat", 0, "N", "with --auto: the whole demonstration N times, the same answers"},
        set_repeat},
    KestaOption{{"keep-going", 0, nullptr,
                 "with --repeat: make every run even after a failed one, and say at\n"
                 "the end how many passed"},
                set_keep_going},
    KestaOption{{"script", 0, "FILE",
                 "run the commands of FILE (- for standard input) instead of the\n"
                 "demonstration; see SCRIPTS in kesta(1)"},
                set_text<&Options::script>},
    KestaOption{{"prompt", 0, nullptr, "type the commands of a script one at a time"},
                set_flag<&Options::prompt>},
    KestaOption{{"check", 0, nullptr,
                 "judge every reply of the controller against the software PL790\n"
                 "fed the same bytes; a run that differs ends with status 3"},
                set_flag<&Options::check>},
    KestaOption{{"report", 0, "FILE",
                 "write a JSON report of the runs to FILE: each run's times, counts,\n"
                 "differences and verdict (see REPORTS in kesta(1))"},
                set_text<&Options::report_file>},
    KestaOption{{"junit", 0, "FILE",
                 "write the runs to FILE as JUnit XML: a test suite per run, a test\n"
                 "case per section"},
                set_text<&Options::junit_file>},
    KestaOption{{"summary", 0, nullptr,
                 "at the end, sum the run up on standard error (always done with\n"
                 "--auto or --trace, or when standard error is not the terminal)"},
                set_flag<&Options::summary>},
    KestaOption{
        {"list-ports", 'l', nullptr, "list the serial devices that can be named as PORT, and exit"},
        set_flag<&Options::list_ports>},
    KestaOption{{"help", 'h', nullptr, "show this help and exit"}, set_flag<&Options::help>},
    KestaOption{{"version", 'V', nullptr, "show the version and exit"},
                set_flag<&Options::version>},
};

std::vector<OptionEntry> option_entries() {
  std::vector<OptionEntry> entries;
  entries.reserve(kOptions.size());
  // Must keep the table's order and leave out no row, because the row numbers that come back from
  // read_command_line index kOptions.
  for (const KestaOption& o : kOptions) entries.push_back(o.entry);
  return entries;
}

}  // namespace

std::string usage_text() {
  // The list of options is built from the table, but defaults named in the fixed text, such as
  // /dev/ttyS0, are written by hand and have to be kept in step with Options.
  return "Usage: kesta [OPTION]... [PORT]\n"
         "Runs the PL790 LCD demonstration on the controller at the serial port PORT\n"
         "(default /dev/ttyS0, the PC's COM1) at 9600 bit/s, 8N1. PORT is a device path,\n"
         "rfc2217://HOST:PORT (a serial device server such as ser2net, which sets the line\n"
         "and reports CTS) or tcp://HOST:PORT (raw bytes, no modem lines); HOST is a name,\n"
         "an IPv4 address or an IPv6 address in brackets ([::1]).\n"
         "\n" +
         options_help(option_entries()) +
         "\n"
         "The demonstration asks whether the controller's CTS line is used, then runs its\n"
         "sections; Enter continues after each one, F1 pauses the viewport walk or switches\n"
         "the scroll and wrap test, F2 ends (at a prompt: F2, then Enter). The pictures\n"
         "FARM1.PXL to FARM4.PXL are read from --pictures DIR, else from the current\n"
         "directory when it holds any of them, else from kesta's own copies. Needs a\n"
         "terminal of at least 80 x 25, unless run with --auto.\n";
}

std::variant<Options, UsageError> parse_options(const std::vector<std::string>& args) {
  auto read = read_command_line(option_entries(), args);
  if (auto* error = std::get_if<UsageError>(&read)) return *error;
  const CommandLine& line = std::get<CommandLine>(read);
  Reading r;
  for (const GivenOption& given : line.options) {
    if (auto message = kOptions[given.row].apply(r, given.value)) return UsageError{*message};
  }
  for (const std::string& operand : line.operands) {
    if (auto message = set_port(r, operand)) return UsageError{*message};
  }
  const Options& o = r.options;
  if (o.simulate && r.port_given) return UsageError{"--simulate takes no port"};
  if (const auto remote = parse_remote_port(o.port)) {
    if (const auto* error = std::get_if<RemotePortError>(&*remote)) {
      return UsageError{error->message};
    }
  }
  if (o.lcd_png && !o.simulate) return UsageError{"--lcd-png needs --simulate"};
  if (o.lcd_gif && !o.simulate) return UsageError{"--lcd-gif needs --simulate"};
  // A report is written whole at the end, in the place of whatever file its name is.
  if (auto clash = pl790::files_clash({{"--report", &o.report_file},
                                       {"--junit", &o.junit_file},
                                       {"--trace", &o.trace_file},
                                       {"--lcd-gif", &o.lcd_gif}})) {
    return UsageError{*clash};
  }
  if (!o.faults.empty() && !o.simulate) return UsageError{"--fault needs --simulate"};
  if ((o.script || o.prompt) && (o.auto_delay || o.range)) {
    return UsageError{"--script and --prompt run no demonstration: no --auto or --range"};
  }
  if (r.needs_auto && !o.auto_delay) return UsageError{*r.needs_auto + " needs --auto"};
  return o;
}

}  // namespace kesta
