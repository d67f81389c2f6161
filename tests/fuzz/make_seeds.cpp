// Writes the fuzzers' seed corpora from the project's own files: the shipped pictures, the
// demonstration's whole traffic to the software PL790 (recorded in the virtual world), its
// register replies, and a few operator answers and numbers.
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
#include "sections/sections.h"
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

  const Recorded recorded = record_demo(data_dir, false);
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
  // Traces as kesta writes them: a header, sends, a reply, a gap.
  write_seed(out / "trace", "small",
             "# kesta 0.1.0 simulated 9600 8N1 cts=yes 2026-12-24T09:00:00Z\n"
             "0.000 TX \\x03\\x0d\n0.001 TX I 0\\x0d\n2.061 TX \\x03\\x0d\n"
             "2.062 TX ? 3 \\x0d\n2.080 RX R07\\x0d\n4.200 TX \\x04\\x0dThis is a Label\\x0d\n");
  write_seed(out / "trace", "no_cts",
             "# kesta 0.1.0 /dev/ttyUSB0 9600 8N1 cts=no 2026-12-24T09:00:00Z\n"
             "0.000 TX \\x03\\x0d\n0.100 TX B 10,60,230,5\\x0d\n0.766 TX H 10,3,8\\x0d\n");
  // A script of every kind of command, and a trace to be written as one.
  write_seed(out / "script", "every_kind",
             "# a comment\nETX\nline I 0\nwait 206\nline \\x03\nread 1\nwait 1.5s\nEOT\n"
             "text  two\\\\ words\\x20\nline\nSO\nSI\n");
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
