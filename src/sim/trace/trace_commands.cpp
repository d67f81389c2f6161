#include "sim/trace/trace_commands.h"

#include <getopt.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <variant>

#include "sim/gif_film.h"
#include "sim/png.h"
#include "sim/same_file.h"
#include "sim/trace/trace_decode.h"
#include "sim/trace/trace_file.h"
#include "sim/trace/trace_replay.h"
#include "sim/trace/trace_script.h"
#include "sim/trace/trace_vcd.h"

namespace pl790 {

namespace {

constexpr char kReplayHelp[] =
    "Usage: pl790-sim replay [options] TRACE\n"
    "Feeds the bytes sent in TRACE (written by kesta --trace) into the simulated PL790 at the\n"
    "trace's times, at 9600 bit/s on the wire, and prints the controller's counts. Runs in\n"
    "model time: it takes moments, however long the run was.\n"
    "\n"
    "Options:\n"
    "  --png FILE       write the display as a PNG once everything has been carried out;\n"
    "                   %s in FILE stands for the time (\"end\" for the last picture)\n"
    "  --at SECONDS     also write the display as it stood SECONDS after the link opened\n"
    "                   (FILE must hold %s); may be given many times\n"
    "  --cts yes|no     replay with CTS used or not (default: the answer in the trace)\n"
    "  --follow         follow TRACE while it is written, drawing the display as it stands\n"
    "                   (see pl790-sim replay --follow --help)\n"
    "  --gif FILE       write the display as an animated GIF: a frame whenever it changed\n"
    "                   (changes within 40 ms make one), each shown for as long as it stood\n"
    "                   in the run; the last frame is the end picture\n"
    "  --longest-still SECONDS\n"
    "                   show no frame of the film longer than this (default 3; a still\n"
    "                   stretch of the run is cut to it), from 0.04 to 655.35\n"
    "  -h, --help       show this text\n";

constexpr char kDecodeHelp[] =
    "Usage: pl790-sim decode [options] TRACE\n"
    "Lists what the bytes sent in TRACE (written by kesta --trace) do in the simulated PL790:\n"
    "one line per command line, text run and control byte, with its time, the mode it was\n"
    "sent in, the bytes as sent and what it does; register reads with their reply. Lines the\n"
    "model refuses are marked '!', and the wire's idle stretches longer than a byte time are\n"
    "shown, so that the pacing can be read off.\n"
    "\n"
    "Options:\n"
    "  --cts yes|no     decode with CTS used or not (default: the answer in the trace)\n"
    "  --vcd FILE       write the line as a waveform (a Value Change Dump, 1 us steps) for\n"
    "                   PulseView or GTKWave instead: TX, RX and, with CTS used, CTS, as\n"
    "                   UART logic levels, each byte where the wire put it\n"
    "  --script         write the trace as a script for kesta --script instead: each send\n"
    "                   as a line, a text or a control byte, each answered register\n"
    "                   request as a read, the rests between them as waits\n"
    "  -h, --help       show this text\n";

constexpr char kCheckHelp[] =
    "Usage: pl790-sim check [options] TRACE\n"
    "Judges the run that TRACE (written by kesta --trace) records against the simulated PL790:\n"
    "the bytes sent are played into the model as decode plays them, and every register reply\n"
    "in the trace is compared with the model's reply to the same bytes; a line the model\n"
    "refuses and a byte it loses count as differences too. Each difference is listed with\n"
    "its trace line and time, then a count.\n"
    "\n"
    "Options:\n"
    "  --cts yes|no     judge with CTS used or not (default: the answer in the trace)\n"
    "  --report FILE    also write the verdict to FILE as JSON, as kesta --report does\n"
    "  --junit FILE     also write it to FILE as JUnit XML, as kesta --junit does\n"
    "  -h, --help       show this text\n"
    "\n"
    "Exit status: 0 the run agrees with the model, 1 it differs, 2 trouble (a trace that\n"
    "cannot be read, a wrong command line).\n";

struct Usage {
  std::string message;
};

struct CommandLine {
  std::string trace;
  std::optional<std::string> png;
  std::optional<std::string> gif;
  std::optional<std::string> vcd;
  Nanos longest_still = kLongestStill;
  std::vector<Nanos> at;
  std::optional<bool> cts;
  bool script = false;
  bool help = false;
  std::optional<std::string> report;
  std::optional<std::string> junit;
};

// Seconds with up to nine decimals: "12", "0.5", "61.125".
std::optional<Nanos> parse_seconds_option(std::string_view s) {
  const auto dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view fraction = dot == std::string_view::npos ? "" : s.substr(dot + 1);
  if (whole.empty() || whole.size() > 9 || fraction.size() > 9) return std::nullopt;
  if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
  Nanos value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  Nanos part = 0, scale = 1'000'000'000;
  for (char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    scale /= 10;
    part += (c - '0') * scale;
  }
  return value * 1'000'000'000 + part;
}

// A film's longest still: no shorter than its step, no longer than a GIF frame can be.
std::optional<Nanos> parse_longest_still(std::string_view s) {
  const auto t = parse_seconds_option(s);
  if (!t || *t < kFrameStep || *t > kLongestGifStill) return std::nullopt;
  return t;
}

enum class TraceCommand { kReplay, kDecode, kCheck };

TraceCommand command_of(std::string_view name) {
  return name == "replay"   ? TraceCommand::kReplay
         : name == "decode" ? TraceCommand::kDecode
                            : TraceCommand::kCheck;
}

// What is wrong with the options taken together, or nullopt. An output that is the trace would
// be written over before it is read, or after it is judged; two outputs that are one file would
// leave only the one written last.
std::optional<std::string> options_refused(const CommandLine& cl) {
  if (!cl.at.empty() && (!cl.png || cl.png->find("%s") == std::string::npos)) {
    return "--at needs --png FILE with %s in FILE for the time";
  }
  const std::optional<std::string> trace = cl.trace;
  return files_clash({{"the trace", &trace},
                      {"--png", &cl.png},
                      {"--gif", &cl.gif},
                      {"--vcd", &cl.vcd},
                      {"--report", &cl.report},
                      {"--junit", &cl.junit}});
}

std::variant<CommandLine, Usage> parse(const std::vector<std::string>& args, TraceCommand command) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  argv.reserve(copy.size() + 1);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const option replay_options[] = {{"png", required_argument, nullptr, 'p'},
                                   {"at", required_argument, nullptr, 'a'},
                                   {"cts", required_argument, nullptr, 'c'},
                                   {"gif", required_argument, nullptr, 'g'},
                                   {"longest-still", required_argument, nullptr, 'l'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  const option decode_options[] = {{"cts", required_argument, nullptr, 'c'},
                                   {"script", no_argument, nullptr, 's'},
                                   {"vcd", required_argument, nullptr, 'v'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
  const option check_options[] = {{"cts", required_argument, nullptr, 'c'},
                                  {"report", required_argument, nullptr, 'r'},
                                  {"junit", required_argument, nullptr, 'j'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {nullptr, 0, nullptr, 0}};
  const option* options = command == TraceCommand::kReplay   ? replay_options
                          : command == TraceCommand::kDecode ? decode_options
                                                             : check_options;
  CommandLine cl;
  optind = 0;  // a fresh scan, so that the parser can run more than once in a process
  opterr = 0;
  const int argc = static_cast<int>(args.size());
  for (;;) {
    const int o = getopt_long(argc, argv.data(), ":h", options, nullptr);
    if (o == -1) break;
    switch (o) {
      case 'h':
        cl.help = true;
        break;
      case 's':
        cl.script = true;
        break;
      case 'p':
        cl.png = optarg;
        break;
      case 'r':
        cl.report = optarg;
        break;
      case 'j':
        cl.junit = optarg;
        break;
      case 'g':
        cl.gif = optarg;
        break;
      case 'v':
        cl.vcd = optarg;
        break;
      case 'l': {
        const auto t = parse_longest_still(optarg);
        if (!t)
          return Usage{"--longest-still takes seconds from 0.04 to 655.35, not '" +
                       std::string(optarg) + "'"};
        cl.longest_still = *t;
        break;
      }
      case 'a': {
        const auto t = parse_seconds_option(optarg);
        if (!t) return Usage{"--at takes seconds such as 12.5, not '" + std::string(optarg) + "'"};
        cl.at.push_back(*t);
        break;
      }
      case 'c':
        if (std::strcmp(optarg, "yes") != 0 && std::strcmp(optarg, "no") != 0) {
          return Usage{"--cts takes yes or no, not '" + std::string(optarg) + "'"};
        }
        cl.cts = std::strcmp(optarg, "yes") == 0;
        break;
      case ':':
        return Usage{"option '" + std::string(argv[optind - 1]) + "' needs a value"};
      default:
        return Usage{"unknown option '" + std::string(argv[optind - 1]) + "'"};
    }
  }
  if (cl.help) return cl;
  if (optind >= argc) return Usage{"no trace file given"};
  if (optind + 1 < argc) {
    return Usage{"one trace file only, not '" + std::string(argv[optind + 1]) + "' too"};
  }
  cl.trace = argv[optind];
  if (auto wrong = options_refused(cl)) return Usage{*wrong};
  return cl;
}

std::string with_time(std::string name, const std::string& time) {
  for (auto p = name.find("%s"); p != std::string::npos; p = name.find("%s", p + time.size())) {
    name.replace(p, 2, time);
  }
  return name;
}

// Bytes of an entry quoted in a difference: its start, as the listing does.
constexpr std::size_t kCheckBytesShown = 96;

// A trace file read from the start, one record at a time.
class TraceStream {
 public:
  explicit TraceStream(const std::string& path) : in_(path, std::ios::binary), reader_(in_) {}
  bool opened() const { return in_.is_open(); }
  TraceReader& reader() { return reader_; }
  RecordSource records() {
    return [this] { return reader_.next(); };
  }

 private:
  std::ifstream in_;
  TraceReader reader_;
};

// Reads the whole trace once, keeping only its header, so that a trace with a wrong line is
// refused before anything is replayed or listed.
std::optional<TraceHeader> check_trace(const std::string& path, std::FILE* err) {
  TraceStream trace(path);
  if (!trace.opened()) {
    std::fprintf(err, "pl790-sim: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return std::nullopt;
  }
  while (trace.reader().next()) {
  }
  if (const auto& e = trace.reader().error()) {
    std::fprintf(err, "pl790-sim: %s:%d: %s\n", path.c_str(), e->line, e->message.c_str());
    return std::nullopt;
  }
  return trace.reader().header();
}

int replay(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  const auto header = check_trace(cl.trace, err);
  if (!header) return 1;
  const bool cts = cl.cts.value_or(header->cts_used);
  bool written = true;
  const auto write = [&](const Display& d, const std::string& name) {
    if (write_png(d, name)) return;
    std::fprintf(err, "pl790-sim: cannot write %s\n", name.c_str());
    written = false;
  };
  std::unique_ptr<GifFilm> film;
  if (cl.gif) {
    std::string why;
    film = GifFilm::open(*cl.gif, cl.longest_still, why);
    if (!film) {
      std::fprintf(err, "pl790-sim: cannot write %s: %s\n", cl.gif->c_str(), why.c_str());
      return 1;
    }
  }
  Nanos last_look = 0;
  FrameLooks looks;
  if (film) {
    looks = {kFrameStep, [&](Nanos at, const Controller& c) {
               film->show(at, c.display());
               last_look = at;
             }};
  }
  TraceStream trace(cl.trace);
  const Replayed r = replay_records(
      trace.records(), cts, cl.at,
      [&](Nanos at, const Controller& c) {
        write(c.display(), with_time(*cl.png, trace_seconds(at)));
      },
      {}, looks);
  if (cl.png) write(r.controller.display(), with_time(*cl.png, "end"));
  if (film) {
    // The end picture, should the last look have come before the last of the work.
    film->show(last_look + kFrameStep, r.controller.display());
    if (!film->finish()) {
      std::fprintf(err, "pl790-sim: cannot write %s: %s\n", cl.gif->c_str(),
                   film->error()->c_str());
      written = false;
    }
  }
  const Stats s = r.controller.stats();
  std::fprintf(out, "received %llu, lost %llu, malformed %llu, commands %llu (%s)\n",
               static_cast<unsigned long long>(s.received), static_cast<unsigned long long>(s.lost),
               static_cast<unsigned long long>(s.malformed),
               static_cast<unsigned long long>(s.commands), cts ? "CTS used" : "CTS not used");
  return written ? 0 : 1;
}

// The script is as long as the trace's sends: the trace is read whole for it.
int write_script(const std::string& path, const TraceHeader& header, bool cts, std::FILE* out) {
  Trace whole{header, {}};
  TraceStream trace(path);
  while (auto record = trace.reader().next()) whole.records.push_back(std::move(*record));
  std::fputs(trace_script(whole, cts).c_str(), out);
  return 0;
}

// The waveform is as long as the run: written as the trace is read, in two passes side by side.
int write_vcd(const std::string& path, const std::string& vcd, const TraceHeader& header, bool cts,
              std::FILE* err) {
  std::FILE* file = std::fopen(vcd.c_str(), "w");
  if (!file) {
    std::fprintf(err, "pl790-sim: cannot write %s: %s\n", vcd.c_str(), std::strerror(errno));
    return 1;
  }
  TraceStream sent(path);
  TraceStream received(path);
  bool written = write_trace_vcd(sent.records(), received.records(), header, cts, file);
  written = std::fclose(file) == 0 && written;
  if (!written) std::fprintf(err, "pl790-sim: cannot write %s\n", vcd.c_str());
  return written ? 0 : 1;
}

int decode(const CommandLine& cl, std::FILE* out, std::FILE* err) {
  const auto header = check_trace(cl.trace, err);
  if (!header) return 1;
  const bool cts = cl.cts.value_or(header->cts_used);
  if (cl.script) return write_script(cl.trace, *header, cts, out);
  if (cl.vcd) return write_vcd(cl.trace, *cl.vcd, *header, cts, err);
  std::fputs(decoded_heading(*header, cts).c_str(), out);
  // The replies are read from a second pass over the same file, as far as the entries need.
  TraceStream sent(cl.trace);
  TraceStream received(cl.trace);
  const Stats stats = decode_records(
      sent.records(), received.records(), header->microseconds, cts, [&](const DecodedEntry& e) {
        std::fputs(decoded_line(e, header->microseconds).c_str(), out);
      });
  std::fputs(decoded_counts(stats).c_str(), out);
  return 0;
}

// Each difference as "TRACE:LINE: TIME s: BYTES: WHAT", then the count: the trace is read as
// decode reads it, one entry at a time.
int check(const CommandLine& cl, std::FILE* out, std::FILE* err, const CheckReporter& reporter) {
  if ((cl.report || cl.junit) && !reporter) {
    std::fprintf(err, "pl790-sim check: reports are not written here\n");
    return 2;
  }
  const auto header = check_trace(cl.trace, err);
  if (!header) return 2;
  const bool cts = cl.cts.value_or(header->cts_used);
  TraceStream sent(cl.trace);
  TraceStream received(cl.trace);
  CheckSummary summary{cl.trace, *header, cts, 0, 0, 0, {}, cl.report, cl.junit};
  std::uint64_t& replies = summary.replies;
  std::uint64_t& wrong = summary.wrong;
  decode_records(sent.records(), received.records(), header->microseconds, cts,
                 [&](const DecodedEntry& e) {
                   if (e.read) ++replies;
                   summary.last = std::max(summary.last, e.at + e.idle);
                   if (!judged_wrong(e)) return;
                   ++wrong;
                   if (summary.kept.size() < CheckSummary::kKept) summary.kept.push_back(e);
                   std::string bytes = trace_text(e.bytes.substr(0, kCheckBytesShown));
                   if (e.bytes.size() > kCheckBytesShown) bytes += "...";
                   std::fprintf(out, "%s:%d: %s s: %s: %s\n", cl.trace.c_str(), e.line,
                                trace_seconds(e.at, header->microseconds).c_str(), bytes.c_str(),
                                e.words.c_str());
                 });
  std::fprintf(out, "%s: %llu replies checked; %llu %s from the model (%s)\n", cl.trace.c_str(),
               static_cast<unsigned long long>(replies), static_cast<unsigned long long>(wrong),
               wrong == 1 ? "difference" : "differences", cts ? "CTS used" : "CTS not used");
  if (cl.report || cl.junit) {
    if (const auto failed = reporter(summary)) {
      std::fprintf(err, "pl790-sim: %s\n", failed->c_str());
      return 2;
    }
  }
  return wrong > 0 ? 1 : 0;
}

}  // namespace

bool is_trace_command(std::string_view word) {
  return word == "replay" || word == "decode" || word == "check";
}

int trace_command_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                       const CheckReporter& reporter) {
  const TraceCommand command = command_of(args.at(0));
  // check keeps cmp's and diff's statuses: 1 is its verdict, so trouble is 2.
  const int trouble = command == TraceCommand::kCheck ? 2 : 1;
  auto parsed = parse(args, command);
  if (const auto* u = std::get_if<Usage>(&parsed)) {
    std::fprintf(err, "pl790-sim %s: %s\nTry 'pl790-sim %s --help' for more information.\n",
                 args[0].c_str(), u->message.c_str(), args[0].c_str());
    return 2;
  }
  const CommandLine& cl = std::get<CommandLine>(parsed);
  if (cl.help) {
    std::fputs(command == TraceCommand::kReplay   ? kReplayHelp
               : command == TraceCommand::kDecode ? kDecodeHelp
                                                  : kCheckHelp,
               out);
    return 0;
  }
  const int status = command == TraceCommand::kReplay   ? replay(cl, out, err)
                     : command == TraceCommand::kDecode ? decode(cl, out, err)
                                                        : check(cl, out, err, reporter);
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fprintf(err, "pl790-sim: cannot write to standard output\n");
    return trouble;
  }
  return status;
}

}  // namespace pl790
