// Writes the fuzzers' seed corpora from the project's own files: the shipped pictures (also
// drawn as PNGs), the README's pictures of the display, the demonstration's whole traffic to
// the software PL790 (recorded in the virtual world), its register replies, the keys
// terminals send, and a few operator answers, numbers, command lines and addresses.
//
//   make_seeds DATA_DIR OUT_DIR      (OUT_DIR/<harness>/ gets the seeds)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/controller_peer.h"
#include "outputs/gzip_deflater.h"
#include "platform/posix/terminal_mapping.h"
#include "pxl/image.h"
#include "pxl/picture_file_check.h"
#include "sections/sections.h"
#include "testing/virtual/virtual_file_system.h"
#include "testing/virtual_world.h"
#include "testing/whole_demo.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

void write_seed(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::string float_bytes(float value) {
  std::string s(sizeof value, '\0');
  std::memcpy(s.data(), &value, sizeof value);
  return s;
}

// Every byte the demonstration sends, with the software PL790 at the far end, and what it
// sends back.
struct Recorded {
  std::string sent;
  std::string replies;
};

class ReplyRecorder final : public kesta::TrafficObserver {
 public:
  explicit ReplyRecorder(std::string& out) : out_(out) {}
  void on_send(kesta::Instant, Form, std::string_view) override {}
  void on_receive(kesta::Instant, std::uint8_t byte) override { out_ += static_cast<char>(byte); }

 private:
  std::string& out_;
};

Recorded record_demo(const fs::path& data_dir, bool cts_used) {
  kesta::ControllerPeer controller;
  kesta::VirtualWorld world;
  world.wire.forward_to(&controller);
  kesta::add_shipped_pictures(world.files, data_dir);
  Recorded recorded;
  ReplyRecorder replies(recorded.replies);
  world.link.add_observer(&replies);
  world.terminal.answer(cts_used ? "y" : "n");
  for (int i = 0; i < 8; ++i) world.terminal.answer("");
  kesta::press_f2_in_scroll_test(world, std::chrono::seconds(2));
  world.run([&] { kesta::run_demo(world.demo, kesta::demo_sections()); });
  recorded.sent = world.wire.text();
  return recorded;
}

// Pieces of about `size` bytes, each ending after a carriage return.
std::vector<std::string> pieces(const std::string& stream, std::size_t size) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < stream.size()) {
    std::size_t end = stream.find('\r', std::min(stream.size(), start + size));
    end = end == std::string::npos ? stream.size() : end + 1;
    out.push_back(stream.substr(start, end - start));
    start = end;
  }
  return out;
}

// kesta-pxl's input: the shipped pictures drawn as PNGs, and the README's pictures.
bool write_png_seeds(const fs::path& data_dir, const fs::path& out) {
  fs::create_directories(out);
  kesta::VirtualFileSystem files;
  kesta::add_shipped_pictures(files, data_dir);
  for (int p = 1; p <= 4; ++p) {
    const std::string name = "FARM" + std::to_string(p) + ".PXL";
    const auto checked = kesta::pxl::check_picture_file(files, name);
    if (!checked.bitmap) return false;
    for (int scale : {1, 3}) {
      const fs::path png = out / (name + "_x" + std::to_string(scale) + ".png");
      if (kesta::pxl::write_png(*checked.bitmap, png.string(), scale)) return false;
    }
  }
  for (const char* name : {"lcd1.png", "lcd4.png", "terminal.png"}) {
    const std::string bytes = kesta::read_file_bytes(data_dir / ".." / "docs" / "lcd" / name);
    if (bytes.empty()) return false;
    write_seed(out, name, bytes);
  }
  return true;
}

// What an operator types, and F1 and F2 in every encoding kesta takes.
void write_key_seeds(const fs::path& out) {
  int n = 0;
  for (const kesta::KeySequence& s : kesta::other_function_key_sequences()) {
    write_seed(out, "function_key_" + std::to_string(n++), s.bytes);
  }
  write_seed(out, "answers",
             "y\r\rn\r250\x7f\x7f"
             "55\r\x03\x1b[A\x1bOP\x1bOQ \n\x08");
  write_seed(out, "escape_alone", "\x1b");
}

// Command lines of both programs, the arguments each ended by a NUL.
void write_command_line_seeds(const fs::path& out) {
  const char* lines[] = {
      "--simulate\0--trace\0trace.txt\0--lcd-png=pictures\0",
      "-st\0trace.txt\0--cts=no\0--auto=2\0--range=0,255\0--scroll-seconds\0003\0",
      "/dev/ttyUSB0\0--panel=off\0--repeat=2\0--\0-odd\0",
      "rfc2217://[::1]:2217\0--pictures\0data\0--switch-seconds=4\0--vers\0",
      "--listen\0[::1]:0\0--no-display\0-vv2\0--level\0-p\0out.png\0--no\0--list-ports\0",
  };
  int n = 0;
  for (const char* line : lines) {
    write_seed(out, "line_" + std::to_string(n++), std::string(line, std::strlen(line) + 1));
  }
}

void write_address_seeds(const fs::path& out) {
  int n = 0;
  for (const char* address :
       {"rfc2217://labbox:3001", "tcp://127.0.0.1:7000", "RFC2217://[fe80::1%eth0]:2217",
        "/dev/ttyUSB0", "telnet://labbox:23", "[::1]:0", "5000", "rack-3.lab.example:0080"}) {
    write_seed(out, "address_" + std::to_string(n++), address);
  }
}

// Faults one a line, an empty line, then a host's bytes: the demonstration's first, and questions.
void write_fault_seeds(const fs::path& out, const std::string& traffic) {
  write_seed(out, "all_forms",
             "drop@3\nflip@5\ncts-low@0.01+0.02\ncts-low@0.05\nhangup@1\nlate=0.001\n"
             "reply=18:0FF\nslow=30\n\n" +
                 traffic.substr(0, 400));
  write_seed(out, "mute_question", "mute\nslow=2.5\n\n\x03\r? 18 \r? 1 \r");
  write_seed(out, "late_question", "late=0.5\nreply=1:x\n\n\x03\r? 1 \r");
}

// A host's opening as kesta's client and python3-serial make it, then data with an IAC.
void write_com_port_server_seeds(const fs::path& out) {
  write_seed(out, "kesta_opening",
             "\xff\xfb\x2c\xff\xfb\x00\xff\xfd\x00\xff\xfa\x2c\x05\x0c\xff\xf0"
             "\xff\xfa\x2c\x01\x00\x00\x25\x80\xff\xf0\xff\xfa\x2c\x0b\x3b\xff\xf0"s
             "\0\0\x03\r? 18 \r\xff\xff"s);
  write_seed(out, "settings",
             "\xff\xfa\x2c\x02\x07\xff\xf0\xff\xfa\x2c\x03\x03\xff\xf0\xff\xfa\x2c\x0c\x02"
             "\xff\xf0\xff\xfa\x2c\x07\xff\xf0\xff\xfd\x01\xff\xfb\x03"s);
}

// A --listen address, then the hosts' script (see fuzz_tcp_wire.cpp): a host connects and is
// taken, sends the demonstration's first bytes in pieces, leaves; a second connects, is
// taken and dropped, a third breaks its connection off.
void write_tcp_wire_seeds(const fs::path& out, const std::string& traffic) {
  std::string script = "127.0.0.1:0"s + '\0' + "\x00\x04"s;
  for (std::size_t at = 0; at < 600 && at < traffic.size(); at += 60) {
    const std::string piece = traffic.substr(at, 60);
    script += '\x01' + std::string(1, static_cast<char>(piece.size())) + piece + "\x04";
  }
  write_seed(out, "one_host", script + "\x02\x00\x04\x04"s);
  write_seed(out, "hosts_coming_and_going",
             "[::1]:5000"s + '\0' +
                 "\x00\x04\x01\x03"
                 "abc\x00\x05\x04\x01\x02xy\x03\x01\x04\x04"s);
}

// The room and a drain's most, then what the host does (see fuzz_tcp_backlog.cpp): one that
// keeps to the wire's pace, read as it sends, leaves its last bytes; one far ahead of the wire
// leaves a backlog that a drain goes through. The length's parity chooses the ending.
void write_tcp_backlog_seeds(const fs::path& out, const std::string& traffic) {
  std::string paced = "\x10\x40\x00"s, ahead = paced;
  for (std::size_t at = 0; at < 600 && at < traffic.size(); at += 60) {
    const std::string piece = traffic.substr(at, 60);
    const std::string length(1, static_cast<char>(piece.size()));
    paced += '\x00' + length + piece + static_cast<char>(1 + 4 * (piece.size() - 2));
    ahead += '\x1c' + length + piece + '\x02';
  }
  paced += '\x00' + "\x05"s + "tail\r" + '\x03';
  ahead += '\x03';
  if (paced.size() % 2 != 0) paced += '\x03';
  if (ahead.size() % 2 == 0) ahead += '\x03';
  write_seed(out, "paced_host", paced);
  write_seed(out, "host_ahead", ahead);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds DATA_DIR OUT_DIR\n");
    return 2;
  }
  const fs::path data_dir = argv[1];
  const fs::path out = argv[2];

  for (int p = 1; p <= 4; ++p) {
    const std::string name = "FARM" + std::to_string(p) + ".PXL";
    const std::string contents = kesta::read_file_bytes(data_dir / name);
    if (contents.empty()) {
      std::fprintf(stderr, "make_seeds: cannot read %s\n", (data_dir / name).c_str());
      return 1;
    }
    write_seed(out / "picture_file", name, contents);
    write_seed(out / "pxl", name, contents);
    write_seed(out / "item_reader", "file_" + name, "\x01" + contents);
  }

  if (!write_png_seeds(data_dir, out / "png")) {
    std::fprintf(stderr, "make_seeds: cannot draw the pictures as PNGs\n");
    return 1;
  }
  write_key_seeds(out / "keys");
  write_command_line_seeds(out / "command_line");
  write_address_seeds(out / "port_address");

  const Recorded recorded = record_demo(data_dir, false);
  write_tcp_wire_seeds(out / "tcp_wire", recorded.sent);
  write_tcp_backlog_seeds(out / "tcp_backlog", recorded.sent);
  write_fault_seeds(out / "faults", recorded.sent);
  write_com_port_server_seeds(out / "com_port_server");
  const Recorded with_cts = record_demo(data_dir, true);
  write_seed(out / "item_reader", "replies", std::string(1, '\0') + recorded.replies);
  write_seed(out / "item_reader", "reply_forms", "\0  3F,00\r\n\"a,b\r\nc\"  ,x\r3F\n\r00\r"s);
  int n = 0;
  for (const std::string& piece : pieces(recorded.sent, 600)) {
    write_seed(out / "controller", "demo_" + std::to_string(n++), piece);
  }
  n = 0;
  for (const std::string& piece : pieces(with_cts.sent, 600)) {
    write_seed(out / "controller", "demo_cts_" + std::to_string(n++), piece);
  }
  // The judge's traffic: [op, length, bytes]... with op % 4 a send, a reply, a section's label
  // or a reopened link; a register read answered rightly, then wrongly with bytes of no text.
  write_seed(out / "judge", "reads",
             "\x00\x07\x03\r? 4\r\x02\x04LCD3\x01\x04"
             "027\r"
             "\x40\x05? 15\r\x41\x05\xff\x01\"<\r\x03\x00"s);
  // Traces as kesta writes them: a header, sends, a reply, a gap.
  write_seed(out / "trace", "small",
             "# kesta 0.1.0 simulated 9600 8N1 cts=yes 2026-12-24T09:00:00Z\n"
             "0.000 TX \\x03\\x0d\n0.001 TX I 0\\x0d\n2.061 TX \\x03\\x0d\n"
             "2.062 TX ? 3 \\x0d\n2.080 RX R07\\x0d\n4.200 TX \\x04\\x0dThis is a Label\\x0d\n");
  write_seed(out / "trace", "no_cts",
             "# kesta 0.1.0 /dev/ttyUSB0 9600 8N1 cts=no 2026-12-24T09:00:00Z\n"
             "0.000 TX \\x03\\x0d\n0.100 TX B 10,60,230,5\\x0d\n0.766 TX H 10,3,8\\x0d\n");
  // A run followed part-way: a line cut off in the middle, which the harness then ends.
  write_seed(out / "follow", "cut_off",
             "# kesta 0.4.0 simulated 9600 8N1 cts=no time=us 2026-12-24T09:00:00Z\n"
             "0.000000 TX \\x03\\x0d\n0.100000 TX B 10,60,2");
  write_seed(out / "trace", "closed",
             "# kesta 0.4.0 simulated 9600 8N1 cts=yes time=us 2026-12-24T09:00:00Z\n"
             "0.000000 TX \\x03\\x0d\n0.008333 RX 0BF\\x0d\n2.413306 END 0\n");
  // Unprintable bytes in a row as runs, beside lone ones and the backslash.
  write_seed(out / "trace", "runs",
             "# kesta 0.5.0 simulated 9600 8N1 cts=yes time=us bytes=runs 2026-12-24T09:00:00Z\n"
             "0.000000 TX \\[030d]\n0.050000 TX }~\\[7f8081]\\\\ \\x9f\n"
             "0.058333 RX 0BF\\x0d\n2.413306 END 0\n");
  {
    // The same, compressed as kesta --trace FILE.gz writes it: flushed twice, then ended.
    kesta::GzipDeflater gzip;
    std::string compressed;
    const std::string header =
        "# kesta 0.4.0 simulated 9600 8N1 cts=yes time=us 2026-12-24T09:00:00Z\n";
    gzip.put(header.data(), header.size(), false, compressed);
    const std::string rest = "0.000000 TX \\x03\\x0d\n0.008333 RX 0BF\\x0d\n2.413306 END 0\n";
    gzip.put(rest.data(), rest.size(), false, compressed);
    gzip.put(nullptr, 0, true, compressed);
    write_seed(out / "trace", "compressed", compressed);
  }
  // A script of every kind of command, and a trace to be written as one.
  write_seed(out / "script", "every_kind",
             "# a comment\nETX\nline I 0\nwait 206\nline \\x03\nread 1\nwait 1.5s\nEOT\n"
             "text  two\\\\ words\\x20\nline\nSO\nSI\n");
  write_seed(out / "script", "reads",
             "ETX\nread 18 expect 079\nread 1 within 2s expect a\\x20b\nread 7 within 50\n"
             "wait 2h\nwiat\n");
  // The prompt's history: commands, an empty line, a last one cut short.
  write_seed(out / "history", "kept", "ETX\nread 1\n\nline I 0\nwait 66\ntext cut sh");
  write_seed(out / "script", "trace",
             "# kesta 0.1.0 simulated 9600 8N1 cts=yes 2026-12-24T09:00:00Z\n"
             "0.000 TX \\x03\\x0d\n0.001 TX I 0\\x0d\n2.061 TX \\x03\\x0d\n"
             "2.062 TX ? 3 \\x0d\n2.080 RX R07\\x0d\n4.200 TX \\x04 a \\x0e\n");
  // A server's side of RFC 2217 (the first byte splits the stream): it agrees to the option,
  // answers the settings, reports the modem lines, and sends data with an escaped 0xFF.
  write_seed(out / "telnet", "server",
             "\x03\xff\xfb\x2c\xff\xfd\x2c\xff\xfb\x00\xff\xfd\x00"
             "\xff\xfa\x2c\x65\x00\x00\x25\x80\xff\xf0\xff\xfa\x2c\x66\x08\xff\xf0"
             "\xff\xfa\x2c\x67\x01\xff\xf0\xff\xfa\x2c\x68\x01\xff\xf0"
             "\xff\xfa\x2c\x69\x01\xff\xf0\xff\xfa\x2c\x6c\x01\xff\xf0"
             "\xff\xfa\x2c\x6b\x30\xff\xf0R07\r\xff\xff\x0d"s);
  write_seed(out / "telnet", "refusal", "\x01\xff\xfc\x2c\xff\xfe\x00data"s);
  // Raw, then through the RFC 2217 client: ser2net turning a host away, a title-setting
  // escape, a flood without a line end.
  write_seed(out / "server_line", "ser2net_busy", "\x07\r\nPort's device already in use\r\n"s);
  write_seed(out / "server_line", "telnet_escape",
             "\x85\xff\xfb\x2c\xff\xfd\x00\x1b]0;owned\x07\xff\xff\r\nlast\\one"s);
  write_seed(out / "server_line", "flood", "\x3f" + std::string(2000, 'z'));
  // A request whose reply is let out by a pause (0xFF and a count of tenths).
  write_seed(out / "controller", "request_and_pause", "\x03\r? 7 \r\xff\x05"s);

  const float values[] = {0.0f, 1.5f, 2.5f, 255.0f, -1.0f, 1e10f, -2147483648.0f, NAN, INFINITY};
  const char* answers[] = {"",     "  17",  "&H1F", "&O17",    "-&h10", "12.5E3",
                           "1D-2", "\"7\"", "1,2",  "\"a,b\"", "1E39",  "99999999999"};
  n = 0;
  for (float value : values) {
    for (const char* answer : answers) {
      write_seed(out / "number_forms", "seed_" + std::to_string(n++), float_bytes(value) + answer);
    }
  }
  return 0;
}
